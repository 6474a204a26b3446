/*
 * Builds a bordered copy of an image by reflecting it at its edges. The three public functions
 * gather their sizes in one Borders value, have it and the pointers checked, then run one template
 * with their own sample type, channel count and row kernel. The template fills the destination in
 * two passes: first each image row with its side borders, then the top and bottom borders as
 * copies of those finished rows. Nothing is written before the checks pass.
 */
#include "algo/MirrorPadding.h"

#include <cstddef>

#include "algo/MirrorPaddingKernels.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {

constexpr const char* kRgbTag = "CRgbSRAlgo";
constexpr const char* kTextTag = "CTextSRAlgo";

// borderW and borderH are the left and top borders alone, while overrideW and overrideH count both
// sides together.
struct Borders {
    int32_t width, height, borderW, borderH, overrideW, overrideH;
};

// A border wider than the image would reflect samples that do not exist.
bool Fits(const Borders& b) {
    // The right and bottom borders are what the override leaves over, so they are held to the same
    // limit. With borderW 16 and overrideW 33 the right border is 17: a width of 20 passes, a
    // width of 16 is refused.
    return b.width > 0 && b.height > 0 && b.borderW >= 0 && b.borderH >= 0 && b.borderW <= b.width &&
           b.borderH <= b.height && b.overrideW >= b.borderW && b.overrideH >= b.borderH &&
           b.overrideW - b.borderW <= b.width && b.overrideH - b.borderH <= b.height;
}

// T: sample type; kChannels samples per pixel; Mirror: the row kernel reversing pixels.
template <typename T, int kChannels, void (*Mirror)(const T*, T*, int32_t)>
int32_t Pad(T* dst, const T* src, size_t srcPitch, const Borders& b, const char* tag, const char* fn) {
    // Counted in samples, because it steps T pointers; the two sizes below are in bytes for
    // memcpy_s.
    const size_t dstPitch = static_cast<size_t>(b.width + b.overrideW) * kChannels;
    const size_t bodyBytes = static_cast<size_t>(b.width) * kChannels * sizeof(T);
    const size_t rowBytes = dstPitch * sizeof(T);
    const int32_t rightW = b.overrideW - b.borderW;

    for (int32_t y = 0; y < b.height; ++y) {
        const T* s = src + srcPitch * y;
        T* d = dst + dstPitch * (b.borderH + y);
        if (memcpy_s(d + static_cast<size_t>(b.borderW) * kChannels, bodyBytes, s, bodyBytes) != EOK) {
            VLOGE_FN(tag, fn, "memcpy_s err");
            return static_cast<int32_t>(RC_Error);
        }
        Mirror(s, d, b.borderW);
        // The right border reverses the last rightW pixels. For a row a b c d with borderW 2 and
        // overrideW 5, rightW is 3: the kernel reads b c d from pixel 1 and writes d c b at padded
        // columns 6 to 8.
        Mirror(s + static_cast<size_t>(b.width - rightW) * kChannels,
               d + static_cast<size_t>(b.width + b.borderW) * kChannels, rightW);
    }
    // Top and bottom borders copy rows written above, so the corners reflect the
    // reflected side borders.
    for (int32_t q = 0; q < b.borderH; ++q) {
        // With borderH 2, row 1 copies row 2 and row 0 copies row 3. Fits keeps borderH within the
        // height, so the row read is one the first pass has filled.
        if (memcpy_s(dst + dstPitch * (b.borderH - 1 - q), rowBytes, dst + dstPitch * (b.borderH + q),
                     rowBytes) != EOK) {
            VLOGE_FN(tag, fn, "memcpy_s err");
            return static_cast<int32_t>(RC_Error);
        }
    }
    const int32_t last = b.height + b.borderH;  // first row of the bottom border
    for (int32_t r = last; r < b.height + b.overrideH; ++r) {
        // The source row lies as far above the edge as r lies below it. With height 4 and borderH
        // 2, last is 6: row 6 copies row 5 and row 7 copies row 4.
        if (memcpy_s(dst + dstPitch * r, rowBytes, dst + dstPitch * (2 * last - 1 - r), rowBytes) != EOK) {
            VLOGE_FN(tag, fn, "memcpy_s err");
            return static_cast<int32_t>(RC_Error);
        }
    }
    return 0;
}

// Pointers come before geometry, so a null pointer with bad sizes gives RC_NullPointer.
int32_t Check(const void* dst, const void* src, const Borders& b, const char* tag, const char* fn) {
    if (dst == nullptr || src == nullptr) {
        VLOGE_FN(tag, fn, "dst %p or src %p is nullptr", dst, src);
        return static_cast<int32_t>(RC_NullPointer);
    }
    if (!Fits(b)) {
        VLOGE_FN(tag, fn,
                 "borders do not fit the image: width = %d, height = %d, borderW = %d, borderH = %d, "
                 "overrideW = %d, overrideH = %d",
                 b.width, b.height, b.borderW, b.borderH, b.overrideW, b.overrideH);
        return static_cast<int32_t>(RC_InvalidArgument);
    }
    return 0;
}

}  // namespace

int32_t MirrorPadding(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t borderW,
                      int32_t borderH, int32_t overrideW, int32_t overrideH) {
    const Borders b{width, height, borderW, borderH, overrideW, overrideH};
    const int32_t ret = Check(dst, src, b, kRgbTag, "MirrorPadding");
    if (ret != 0) {
        return ret;
    }
    return Pad<uint8_t, 3, MirrorRowRGB>(dst, src, static_cast<size_t>(width) * 3, b, kRgbTag,
                                         "MirrorPadding");
}

int32_t MirrorPadding(uint16_t* dst, const uint16_t* src, int32_t width, int32_t height, int32_t borderW,
                      int32_t borderH, int32_t overrideW, int32_t overrideH) {
    const Borders b{width, height, borderW, borderH, overrideW, overrideH};
    const int32_t ret = Check(dst, src, b, kRgbTag, "MirrorPadding");
    if (ret != 0) {
        return ret;
    }
    // The pitch is in 16-bit samples, not bytes; a byte count here would skip every other source
    // row.
    return Pad<uint16_t, 3, MirrorRowRGB16>(dst, src, static_cast<size_t>(width) * 3, b, kRgbTag,
                                            "MirrorPadding");
}

int32_t MirrorPaddingY(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                       int32_t borderW, int32_t borderH, int32_t overrideW, int32_t overrideH,
                       int32_t pixelBytes) {
    const Borders b{width, height, borderW, borderH, overrideW, overrideH};
    const int32_t ret = Check(dst, src, b, kTextTag, "MirrorPaddingY");
    if (ret != 0) {
        return ret;
    }
    // Only this function takes its row spacing from the caller; the RGB ones derive it from the
    // width. With a stride below the width, each row would run into the next.
    if (pixelBytes != 1 || srcStride < width) {
        VLOGE_FN(kTextTag, "MirrorPaddingY",
                 "unsupported layout: pixelBytes = %d, srcStride = %d, width = %d", pixelBytes, srcStride,
                 width);
        return static_cast<int32_t>(RC_InvalidArgument);
    }
    return Pad<uint8_t, 1, MirrorRowY>(dst, src, static_cast<size_t>(srcStride), b, kTextTag,
                                       "MirrorPaddingY");
}

}  // namespace PLQ
