/*
 * Converts pixels between packed 8-bit RGB and the 4:2:0 and 16-bit frame layouts, in integer
 * arithmetic only. The four functions share no state and come in opposite pairs. The caller
 * provides the destination buffers, and frame rows are found through the stride while RGB rows are
 * tightly packed. Bytes beyond the width in a frame row are left untouched.
 */
#include "ColorConvert.h"

namespace varelo_tool {

namespace {

// Coefficients scaled by 2^16, rounded.
constexpr int32_t kShift = 16;
// Half of one output step, added before the shift so that the result is rounded instead of
// truncated.
constexpr int32_t kHalf = 1 << (kShift - 1);

inline uint8_t Clamp8(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The weights add up to exactly 65536, so grey keeps its value: 255 for all three channels gives
// 255.
inline int32_t Luma(int32_t r, int32_t g, int32_t b) {
    return (19595 * r + 38470 * g + 7471 * b + kHalf) >> kShift;
}

}  // namespace

void RgbToNv(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* dst, uint32_t stride,
             bool vuOrder) {
    // The chroma plane starts after `height` full rows of luma, padding included.
    uint8_t* uv = dst + static_cast<size_t>(stride) * height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = rgb + static_cast<size_t>(y) * width * 3;
        uint8_t* d = dst + static_cast<size_t>(y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            d[x] = Clamp8(Luma(s[3 * x], s[3 * x + 1], s[3 * x + 2]));
        }
    }
    for (uint32_t y = 0; y < height; y += 2) {
        const uint8_t* s0 = rgb + static_cast<size_t>(y) * width * 3;
        const uint8_t* s1 = s0 + static_cast<size_t>(width) * 3;
        uint8_t* d = uv + static_cast<size_t>(y / 2) * stride;
        for (uint32_t x = 0; x < width; x += 2) {
            // Each step reads a 2 x 2 block, including the next column and the next row, so an odd
            // width or height would read past the image.
            int32_t r = s0[3 * x] + s0[3 * x + 3] + s1[3 * x] + s1[3 * x + 3];
            int32_t g = s0[3 * x + 1] + s0[3 * x + 4] + s1[3 * x + 1] + s1[3 * x + 4];
            int32_t b = s0[3 * x + 2] + s0[3 * x + 5] + s1[3 * x + 2] + s1[3 * x + 5];
            // Sums of four samples: scale by 2^16 / 4 and add the 128 offset.
            int32_t u = ((-11058 * r - 21710 * g + 32768 * b + (kHalf << 2)) >> (kShift + 2)) + 128;
            // The weights of each chroma formula add up to 0, so grey lands on 128. Pure blue
            // reaches 128 + 128 = 256 in U, which is why the result is still clamped.
            int32_t v = ((32768 * r - 27439 * g - 5329 * b + (kHalf << 2)) >> (kShift + 2)) + 128;
            d[x] = Clamp8(vuOrder ? v : u);
            d[x + 1] = Clamp8(vuOrder ? u : v);
        }
    }
}

void NvToRgb(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool vuOrder,
             uint8_t* rgb) {
    const uint8_t* uvPlane = src + static_cast<size_t>(stride) * height;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* ys = src + static_cast<size_t>(y) * stride;
        const uint8_t* uv = uvPlane + static_cast<size_t>(y / 2) * stride;
        uint8_t* d = rgb + static_cast<size_t>(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            int32_t luma = ys[x] << kShift;
            // Both pixels of a pair share one chroma entry: x = 5 gives cx = 4 and reads bytes 4
            // and 5.
            uint32_t cx = x & ~1u;
            int32_t u = (vuOrder ? uv[cx + 1] : uv[cx]) - 128;
            int32_t v = (vuOrder ? uv[cx] : uv[cx + 1]) - 128;
            d[3 * x] = Clamp8((luma + 91881 * v + kHalf) >> kShift);
            d[3 * x + 1] = Clamp8((luma - 22554 * u - 46802 * v + kHalf) >> kShift);
            d[3 * x + 2] = Clamp8((luma + 116130 * u + kHalf) >> kShift);
        }
    }
}

void Rgb8ToRgb16(const uint8_t* rgb, uint32_t width, uint32_t height, uint16_t* dst, uint32_t stride) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = rgb + static_cast<size_t>(y) * width * 3;
        uint16_t* d = dst + static_cast<size_t>(y) * stride * 3;
        for (uint32_t i = 0; i < width * 3; i += 3) {
            for (uint32_t c = 0; c < 3; ++c) {
                // The index 2 - c reverses the channel order. Adding 127 rounds the division: 128
                // becomes 2097151 / 255 = 8224, which Rgb16ToRgb8 turns back into 128.
                d[i + 2 - c] = static_cast<uint16_t>((s[i + c] * 16383u + 127u) / 255u);
            }
        }
    }
}

void Rgb16ToRgb8(const uint16_t* src, uint32_t width, uint32_t height, uint32_t stride, uint8_t* rgb) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* s = src + static_cast<size_t>(y) * stride * 3;
        uint8_t* d = rgb + static_cast<size_t>(y) * width * 3;
        for (uint32_t i = 0; i < width * 3; i += 3) {
            for (uint32_t c = 0; c < 3; ++c) {
                // Without this limit a sample of 65535 would scale to 1020, and the cast to 8 bits
                // would keep only 252.
                uint32_t v = s[i + 2 - c] > 16383u ? 16383u : s[i + 2 - c];
                d[i + c] = static_cast<uint8_t>((v * 255u + 8191u) / 16383u);
            }
        }
    }
}

}  // namespace varelo_tool
