// One pixel (or one 2 × 2 block) of the colour conversions, shared by the reference kernels
// and the vector kernels' tails so that both give the same bytes.
#pragma once

#include <cstdint>

namespace PLQ {

inline uint8_t ClampToByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// `u` and `v` are already centred (U − 128, V − 128). The shifts are arithmetic, so a
// negative sum rounds toward minus infinity before it is clamped to 0.
inline void YuvToRgbPixel(int32_t luma, int32_t u, int32_t v, uint8_t* rgb) {
    const int32_t y = luma * 1024;
    rgb[0] = ClampToByte((y + 1434 * v) >> 10);
    rgb[1] = ClampToByte((y - 348 * u - 727 * v) >> 10);
    rgb[2] = ClampToByte((y + 1813 * u) >> 10);
}

inline uint8_t RgbToLuma(const uint8_t* p) {
    return ClampToByte((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
}

// The block of pixels top[0..1] and bottom[0..1] (packed RGB): four luma bytes and the
// block's chroma pair, written V first when `vFirst`.
inline void RgbBlockToNv(const uint8_t* top, const uint8_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                         bool vFirst) {
    y0[0] = RgbToLuma(top);
    y0[1] = RgbToLuma(top + 3);
    y1[0] = RgbToLuma(bottom);
    y1[1] = RgbToLuma(bottom + 3);
    const int32_t r = top[0] + top[3] + bottom[0] + bottom[3];
    const int32_t g = top[1] + top[4] + bottom[1] + bottom[4];
    const int32_t b = top[2] + top[5] + bottom[2] + bottom[5];
    const uint8_t u = ClampToByte((-43 * r - 85 * g + 128 * b + 131584) >> 10);
    const uint8_t v = ClampToByte((128 * r - 107 * g - 21 * b + 131584) >> 10);
    uv[0] = vFirst ? v : u;
    uv[1] = vFirst ? u : v;
}

// One pixel of three 16-bit samples with the first and third swapped; all three are read
// before any is written, so the pixel may be swapped in place.
inline void SwapRgb16Pixel(const uint16_t* src, uint16_t* dst) {
    const uint16_t a = src[0];
    const uint16_t b = src[1];
    const uint16_t c = src[2];
    dst[0] = c;
    dst[1] = b;
    dst[2] = a;
}

}  // namespace PLQ
