/*
 * Computes each padded sample on its own, by mapping its row and column back to a source position
 * and copying the channels found there. Three thin wrappers hand the channel count and the source
 * pitch, in samples, to one template. Rows and columns are mapped independently, so the corners
 * need no case of their own.
 */
#include "algo/MirrorPaddingRef.h"

#include <cstddef>

namespace PLQ {

namespace {

// Position in [0, n) that padded position i (relative to the image start) reflects, the
// edge sample repeated: -1 -> 0, -2 -> 1, n -> n - 1, n + 1 -> n - 2.
int32_t Reflect(int32_t i, int32_t n) {
    // Reflects once only: with n = 4, i = 8 would give -1, so no border may be wider than n.
    if (i < 0) {
        return -1 - i;
    }
    if (i >= n) {
        return 2 * n - 1 - i;
    }
    return i;
}

template <typename T>
void Pad(T* dst, const T* src, int32_t channels, size_t srcPitch, int32_t width, int32_t height,
         int32_t borderW, int32_t borderH, int32_t overrideW, int32_t overrideH) {
    const int32_t padW = width + overrideW;
    const int32_t padH = height + overrideH;
    for (int32_t y = 0; y < padH; ++y) {
        // Taking off borderH makes the row relative to the image. With height 4 and borderH 2,
        // padded row 0 reads source row 1 and padded row 7 reads source row 2.
        const T* s = src + srcPitch * Reflect(y - borderH, height);
        T* d = dst + static_cast<size_t>(padW) * channels * y;
        for (int32_t x = 0; x < padW; ++x) {
            const int32_t sx = Reflect(x - borderW, width);
            for (int32_t c = 0; c < channels; ++c) {
                d[x * channels + c] = s[sx * channels + c];
            }
        }
    }
}

}  // namespace

void MirrorPadding_C(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t borderW,
                     int32_t borderH, int32_t overrideW, int32_t overrideH) {
    Pad(dst, src, 3, static_cast<size_t>(width) * 3, width, height, borderW, borderH, overrideW, overrideH);
}

void MirrorPadding_C(uint16_t* dst, const uint16_t* src, int32_t width, int32_t height, int32_t borderW,
                     int32_t borderH, int32_t overrideW, int32_t overrideH) {
    Pad(dst, src, 3, static_cast<size_t>(width) * 3, width, height, borderW, borderH, overrideW, overrideH);
}

void MirrorPaddingY_C(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                      int32_t borderW, int32_t borderH, int32_t overrideW, int32_t overrideH) {
    Pad(dst, src, 1, static_cast<size_t>(srcStride), width, height, borderW, borderH, overrideW, overrideH);
}

}  // namespace PLQ
