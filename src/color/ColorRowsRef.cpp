// Plain references of the colour row kernels, one pixel (or one 2 × 2 block) at a time.
#include "color/ColorPixel.h"
#include "color/ColorRows.h"

namespace PLQ {

void NVToRGBRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* rgb0, uint8_t* rgb1,
                      int32_t width, bool vFirst) {
    // Pixels go in pairs, so an odd width would leave its last column unwritten: width 5 stops
    // after x = 2.
    for (int32_t x = 0; x + 1 < width; x += 2) {
        // One two-byte chroma pair serves two columns, so the pair for pixels x and x + 1 starts
        // at uv[x]: at x = 4 with vFirst, V is uv[4] and U is uv[5].
        const int32_t u = uv[x + (vFirst ? 1 : 0)] - 128;
        const int32_t v = uv[x + (vFirst ? 0 : 1)] - 128;
        YuvToRgbPixel(y0[x], u, v, rgb0 + 3 * x);
        YuvToRgbPixel(y0[x + 1], u, v, rgb0 + 3 * x + 3);
        YuvToRgbPixel(y1[x], u, v, rgb1 + 3 * x);
        YuvToRgbPixel(y1[x + 1], u, v, rgb1 + 3 * x + 3);
    }
}

void RGBToNVRowPair_C(const uint8_t* rgb0, const uint8_t* rgb1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                      int32_t width, bool vFirst) {
    for (int32_t x = 0; x + 1 < width; x += 2) {
        RgbBlockToNv(rgb0 + 3 * x, rgb1 + 3 * x, y0 + x, y1 + x, uv + x, vFirst);
    }
}

void SwapRGB16Row_C(const uint16_t* src, uint16_t* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        SwapRgb16Pixel(src + 3 * i, dst + 3 * i);
    }
}

}  // namespace PLQ
