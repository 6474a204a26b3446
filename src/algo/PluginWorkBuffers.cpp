/*
 * Sizes, allocates and clears the buffers of one network call. BufferBytes forms each size in 64
 * bits, Allocate checks all sizes before it takes any memory and records them, and Zero relies on
 * that record for its bounds, so it comes after a successful Allocate.
 */
#include "algo/PluginWorkBuffers.h"

#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {

constexpr const char* kName = "CallNetEngine";

// Refuses both the -1 that BufferBytes gives on failure and the 0 that comes from a zero factor.
bool InRange(int64_t size) {
    return size > 0 && size <= INT32_MAX;
}

UniqueBufPtr<uint8_t> Make(int64_t size) {
    return MakeUniquePtr<uint8_t>(static_cast<size_t>(size), kName);
}

}  // namespace

int64_t BufferBytes(std::initializer_list<int64_t> factors) {
    int64_t bytes = 1;
    for (const int64_t f : factors) {
        // The factors 3, 640 and 480 give 3, 1920 and then 921600 bytes. A negative factor is
        // caught before it is multiplied, so two of them cannot cancel into a plausible size.
        if (f < 0 || __builtin_mul_overflow(bytes, f, &bytes)) {
            return -1;
        }
    }
    return bytes;
}

uint32_t PluginWorkBuffers::Allocate(const char* tag, const WorkBufferSizes& s, const char* allocFailLine) {
    if (!InRange(s.srcRGBPadding) || !InRange(s.dstRGB) || !InRange(s.srcRGB) || !InRange(s.dsTmp)) {
        VLOGE_FN(tag, kName, "work buffer sizes out of range: %lld, %lld, %lld, %lld",
                 static_cast<long long>(s.srcRGBPadding), static_cast<long long>(s.dstRGB),
                 static_cast<long long>(s.srcRGB), static_cast<long long>(s.dsTmp));
        return RC_InvalidArgument;
    }
    // Recorded for Zero's bounds and for the corner buffer size that goes into the job.
    sizes = s;
    srcRGBPaddingBuf = Make(s.srcRGBPadding);
    dstRGBBuf = Make(s.dstRGB);
    srcRGBBuf = Make(s.srcRGB);
    dsTmpBuffer = Make(s.dsTmp);
    // Buffers that did succeed stay in the members and are freed with the set.
    if (!srcRGBPaddingBuf || !dstRGBBuf || !srcRGBBuf || !dsTmpBuffer) {
        VLOGE_FN(tag, kName, "%s", allocFailLine);
        return RC_Error;
    }
    return RC_OK;
}

uint32_t PluginWorkBuffers::Zero(const char* tag, int64_t dsTmpZeroBytes) {
    errno_t err =
        memset_s(dstRGBBuf.get(), static_cast<size_t>(sizes.dstRGB), 0, static_cast<size_t>(sizes.dstRGB));
    // The second clear runs only after the first succeeded, so the single check below reports
    // whichever failed.
    if (err == EOK) {
        // A negative count stays out of range, so memset_s refuses it.
        const size_t count = dsTmpZeroBytes < 0 ? SIZE_MAX : static_cast<size_t>(dsTmpZeroBytes);
        err = memset_s(dsTmpBuffer.get(), static_cast<size_t>(sizes.dsTmp), 0, count);
    }
    if (err != EOK) {
        VLOGE_FN(tag, kName, "memset_s fail err = %d", err);
        return RC_Error;
    }
    return RC_OK;
}

}  // namespace PLQ
