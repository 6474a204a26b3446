/*
 * Turns a packed RGB frame into a semi-planar YUV frame, adding back to each sample the fraction
 * its source pixel lost when that was converted to RGB. The parameter check runs first, because
 * the scale division and all frame addressing rely on it. Each 2 × 2 output block then looks up
 * its four source pixels, recomputes their fractions from the source luma and chroma, writes four
 * luma bytes, and accumulates samples and fractions for one chroma pair. Nothing is kept between
 * calls.
 */
#include "color/ColorRestore.h"

#include <cstddef>
#include <cstdint>

#include "color/ColorPixel.h"
#include "util/Log.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "ImgProcessUtils";
constexpr const char* kFn = "ConvertRGBToNVRestored";

// The fraction (in 1/1024) that YuvToRgbPixel's floor drops from one sample, 0 for a sample
// it clamps (its loss is not a fraction of a level).
inline int32_t Fraction(int32_t scaledLuma, int32_t chromaTerm) {
    // With luma 100 and v = 10, red is 102400 + 14340 = 116740, which floors to 114 and leaves 4
    // of 1024.
    const int32_t t = scaledLuma + chromaTerm;
    return t < 0 || t >= 256 * 1024 ? 0 : (t & 1023);
}

// Fractions of R, G and B lost at one pixel of the source frame.
inline void SourceFractions(const NVSource& s, int32_t x, int32_t y, int32_t* f) {
    const auto* luma = reinterpret_cast<const uint8_t*>(s.frame);
    // Chroma follows `height` luma rows at the same pitch; x & ~1 lands on the first byte of the
    // pair that columns 2i and 2i + 1 share.
    const uint8_t* pair =
        luma + static_cast<ptrdiff_t>(s.step) * s.height + static_cast<ptrdiff_t>(y / 2) * s.step + (x & ~1);
    const int32_t u = pair[s.vFirst ? 1 : 0] - 128;
    const int32_t v = pair[s.vFirst ? 0 : 1] - 128;
    const int32_t scaled = luma[static_cast<ptrdiff_t>(y) * s.step + x] * 1024;
    f[0] = Fraction(scaled, 1434 * v);
    f[1] = Fraction(scaled, -348 * u - 727 * v);
    f[2] = Fraction(scaled, 1813 * u);
}

bool Valid(const char* inFrame, const char* outFrame, int width, int height, int step, const NVSource& s) {
    // The order matters: the source sizes are proven positive before they divide. Both axes must
    // give the same whole ratio, as 1920 × 1080 from 960 × 540 gives 2.
    const bool sizes = width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && step >= width &&
                       s.width > 0 && s.height > 0 && s.width % 2 == 0 && s.height % 2 == 0 &&
                       s.step >= s.width && width % s.width == 0 && width / s.width == height / s.height &&
                       height % s.height == 0;
    if (inFrame == nullptr || outFrame == nullptr || s.frame == nullptr || !sizes) {
        VLOGE_FN(kTag, kFn,
                 "%s() Invalid param: inFrame(%p), outFrame(%p), source(%p), height(%d) width(%d) step(%d), "
                 "source %d x %d step %d",
                 kFn, static_cast<const void*>(inFrame), static_cast<const void*>(outFrame),
                 static_cast<const void*>(s.frame), height, width, step, s.width, s.height, s.step);
        return false;
    }
    return true;
}

}  // namespace

int ConvertRGBToNVRestored(const char* inFrame, char* outFrame, int width, int height, int step, bool vFirst,
                           const NVSource& source, bool halfLevel) {
    if (!Valid(inFrame, outFrame, width, height, step, source)) {
        return -1;
    }
    const int32_t scale = width / source.width;
    const auto* rgb = reinterpret_cast<const uint8_t*>(inFrame);
    auto* luma = reinterpret_cast<uint8_t*>(outFrame);
    uint8_t* chroma = luma + static_cast<ptrdiff_t>(step) * height;
    const ptrdiff_t rgbRow = static_cast<ptrdiff_t>(width) * 3;
    // Y with 18 fractional bits: the rounding half, and half a level more for truncated samples.
    const int32_t yBias = (1 << 17) + (halfLevel ? (1 << 17) : 0);
    // Chroma with 20: the offset 128 and the rounding half (the half level cancels in chroma).
    constexpr int32_t kChromaBias = 131584 * 1024;
    for (int32_t y = 0; y < height; y += 2) {
        for (int32_t x = 0; x < width; x += 2) {
            int32_t sum[3] = {0, 0, 0};
            int32_t fsum[3] = {0, 0, 0};
            for (int32_t dy = 0; dy < 2; ++dy) {
                for (int32_t dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = rgb + (y + dy) * rgbRow + 3 * (x + dx);
                    int32_t f[3];
                    // Looked up per pixel, since one output block can span source pixels: at scale
                    // 3, columns 2 and 3 come from source columns 0 and 1.
                    SourceFractions(source, (x + dx) / scale, (y + dy) / scale, f);
                    // The weights sum to 256, so one level is 256 · 1024 = 2^18. White plus a
                    // fraction and the bias can reach 256, hence the clamp.
                    const int32_t acc = 1024 * (77 * p[0] + 150 * p[1] + 29 * p[2]) + 77 * f[0] + 150 * f[1] +
                                        29 * f[2] + yBias;
                    luma[static_cast<ptrdiff_t>(y + dy) * step + x + dx] = ClampToByte(acc >> 18);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c];
                        fsum[c] += f[c];
                    }
                }
            }
            // Four pixels make one level 2^20. Each chroma row of weights sums to zero, so grey
            // with equal fractions leaves just the bias, 128.5 levels, and yields 128.
            const int32_t u = 1024 * (-43 * sum[0] - 85 * sum[1] + 128 * sum[2]) - 43 * fsum[0] -
                              85 * fsum[1] + 128 * fsum[2] + kChromaBias;
            const int32_t v = 1024 * (128 * sum[0] - 107 * sum[1] - 21 * sum[2]) + 128 * fsum[0] -
                              107 * fsum[1] - 21 * fsum[2] + kChromaBias;
            uint8_t* uv = chroma + static_cast<ptrdiff_t>(y / 2) * step + x;
            // The output order is independent of `source.vFirst`, which governs only how the
            // source pair is read.
            uv[vFirst ? 0 : 1] = ClampToByte(v >> 20);
            uv[vFirst ? 1 : 0] = ClampToByte(u >> 20);
        }
    }
    return 0;
}

}  // namespace PLQ
