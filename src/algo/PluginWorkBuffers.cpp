#include "algo/PluginWorkBuffers.h"

#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {

constexpr const char* kName = "CallNetEngine";

UniqueBufPtr<uint8_t> Make(int64_t size) {
    if (size <= 0 || size > INT32_MAX) {
        return UniqueBufPtr<uint8_t>();
    }
    return MakeUniquePtr<uint8_t>(static_cast<size_t>(size), kName);
}

}  // namespace

bool PluginWorkBuffers::Allocate(const WorkBufferSizes& s) {
    sizes = s;
    srcRGBPaddingBuf = Make(s.srcRGBPadding);
    dstRGBBuf = Make(s.dstRGB);
    srcRGBBuf = Make(s.srcRGB);
    dsTmpBuffer = Make(s.dsTmp);
    return srcRGBPaddingBuf && dstRGBBuf && srcRGBBuf && dsTmpBuffer;
}

uint32_t PluginWorkBuffers::Zero(const char* tag, int64_t dsTmpZeroBytes) {
    errno_t err =
        memset_s(dstRGBBuf.get(), static_cast<size_t>(sizes.dstRGB), 0, static_cast<size_t>(sizes.dstRGB));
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
