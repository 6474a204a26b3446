/*
 * Converts whole frames between 8-bit NV12 or NV21 and packed RGB, and exchanges the outer
 * channels of 16-bit RGB. The four NV functions only pass their own name, for the log, and the
 * chroma order to NVToRGB or RGBToNV, which check the arguments, locate the planes and hand two
 * rows at a time to the row functions. Bad arguments give a nonzero result before anything is
 * written.
 */
#include "color/ColorConvert.h"

#include <cstddef>
#include <cstdint>

#include "color/ColorRows.h"
#include "util/Log.h"
#include "util/MemoryRanges.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "ImgProcessUtils";

// Both sides must be even because two luma rows share one chroma row and two columns share one
// chroma pair. A height of zero passes, and the row loops then do nothing.
bool CheckFrames(const char* fn, const void* inFrame, const void* outFrame, int width, int height, int step) {
    if (inFrame == nullptr || outFrame == nullptr || width % 2 != 0 || height % 2 != 0) {
        VLOGE_FN(kTag, fn, "%s() Invalid param: inFrame(%p), outFrame(%p), height(%d) width(%d)", fn, inFrame,
                 outFrame, height, width);
        return false;
    }
    if (step < width) {
        VLOGE_FN(kTag, fn, "%s() Invalid param: step(%d) is shorter than width(%d)", fn, step, width);
        return false;
    }
    return true;
}

int NVToRGB(const char* fn, const char* inFrame, char* outFrame, int width, int height, int step,
            bool vFirst) {
    if (!CheckFrames(fn, inFrame, outFrame, width, height, step)) {
        return -1;
    }
    const auto* luma = reinterpret_cast<const uint8_t*>(inFrame);
    // The chroma plane follows `height` full rows of `step` bytes: with step 512 and height 480 it
    // starts at byte 245760. Casting before the multiplication keeps the product out of int range
    // limits.
    const uint8_t* chroma = luma + static_cast<ptrdiff_t>(step) * height;
    auto* rgb = reinterpret_cast<uint8_t*>(outFrame);
    // RGB rows are packed whatever the step is, so a width of 488 gives 1464 bytes a row.
    const ptrdiff_t rgbRow = static_cast<ptrdiff_t>(width) * 3;
    // With height 4, y takes 0 and 2, which pair with chroma rows 0 and 1.
    for (int y = 0; y + 1 < height; y += 2) {
        const uint8_t* y0 = luma + static_cast<ptrdiff_t>(y) * step;
        NVToRGBRowPair(y0, y0 + step, chroma + static_cast<ptrdiff_t>(y / 2) * step, rgb + y * rgbRow,
                       rgb + (y + 1) * rgbRow, width, vFirst);
    }
    return 0;
}

int RGBToNV(const char* fn, const char* inFrame, char* outFrame, int width, int height, int step,
            bool vFirst) {
    if (!CheckFrames(fn, inFrame, outFrame, width, height, step)) {
        return -1;
    }
    const auto* rgb = reinterpret_cast<const uint8_t*>(inFrame);
    auto* luma = reinterpret_cast<uint8_t*>(outFrame);
    uint8_t* chroma = luma + static_cast<ptrdiff_t>(step) * height;
    const ptrdiff_t rgbRow = static_cast<ptrdiff_t>(width) * 3;
    // Each pass reads two RGB rows and fills two luma rows and the one chroma row they share.
    for (int y = 0; y + 1 < height; y += 2) {
        uint8_t* y0 = luma + static_cast<ptrdiff_t>(y) * step;
        RGBToNVRowPair(rgb + y * rgbRow, rgb + (y + 1) * rgbRow, y0, y0 + step,
                       chroma + static_cast<ptrdiff_t>(y / 2) * step, width, vFirst);
    }
    return 0;
}

}  // namespace

int ConvertNV12ToRGB(const char* inFrame, char* outFrame, int width, int height, int step) {
    return NVToRGB(__func__, inFrame, outFrame, width, height, step, false);
}

int ConvertNV21ToRGB(const char* inFrame, char* outFrame, int width, int height, int step) {
    return NVToRGB(__func__, inFrame, outFrame, width, height, step, true);
}

int ConvertRGBToNV12(const char* inFrame, char* outFrame, int width, int height, int step) {
    return RGBToNV(__func__, inFrame, outFrame, width, height, step, false);
}

int ConvertRGBToNV21(const char* inFrame, char* outFrame, int width, int height, int step) {
    return RGBToNV(__func__, inFrame, outFrame, width, height, step, true);
}

// The destination comes first here, the reverse of the NV functions. `len` is pixels per row,
// `count` the rows, and `step` the row distance in pixels for both images, not in bytes.
int ChangeBGR2RGBU16(char* dstImg, const char* srcImg, uint32_t len, int count, int step) {
    if (dstImg == nullptr || srcImg == nullptr) {
        VLOGE(kTag, "dstImg or srcImg is nullptr, dstImg = %p, srcImg = %p", static_cast<void*>(dstImg),
              static_cast<const void*>(srcImg));
        return static_cast<int>(RC_InvalidArgument);
    }
    // An empty image counts as success, but the null test above still applies to it.
    if (count < 1 || len < 1) {
        return 0;
    }
    // The row functions take the length as int32_t, so a longer row could not be passed on intact.
    if (len > static_cast<uint32_t>(INT32_MAX)) {
        VLOGE(kTag, "row of %u pixels is too long", len);
        return static_cast<int>(RC_InvalidArgument);
    }
    const size_t rowBytes = static_cast<size_t>(len) * 6;
    for (int i = 0; i < count; ++i) {
        // Six bytes a pixel: with step 488, row 2 starts at byte 5856 in both buffers.
        const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(i) * step * 6;
        const auto* src = reinterpret_cast<const uint16_t*>(srcImg + rowOffset);
        auto* dst = reinterpret_cast<uint16_t*>(dstImg + rowOffset);
        // The vector loop loads ahead of what it stores.
        if (len < 8 || Overlap(src, dst, rowBytes)) {
            // Swapping in place, with the same pointer for both images, takes this path, as do
            // rows of 1 to 7 pixels.
            SwapRGB16Row_C(src, dst, static_cast<int32_t>(len));
        } else {
            SwapRGB16Row(src, dst, static_cast<int32_t>(len));
        }
    }
    return 0;
}

}  // namespace PLQ
