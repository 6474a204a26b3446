// Per-sample arithmetic of the patch writers, shared by the scalar references and by the
// tails of the vector kernels so that both round exactly alike.
#pragma once

#include <cmath>
#include <cstdint>

// The formulas fix where single precision rounds; a fused multiply-add (which compilers
// may form on targets that have one) would round once less and change the samples.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif

namespace PLQ {

constexpr float kFullScaleU8 = 255.0f;
constexpr float kFullScaleU16 = 16383.0f;  // 14-bit samples carried in 16 bits

inline float Clamp01(float x) {
    if (x < 0.0f) {
        return 0.0f;
    }
    return x < 1.0f ? x : 1.0f;
}

// The cross-fade weights of a patch's overlap bands: the share of the new patch in a sample
// of the band (BlendSample's w). bW and bH are half the overlap in pixels, a the elements per
// pixel; the band is 2·bW pixels wide (2·bH rows high).

// Row k of the top band: rises row by row.
inline float TopBandWeight(int32_t k, int32_t bH) {
    return Clamp01(static_cast<float>(k + 1) / static_cast<float>(2 * bH));
}

// Element e of the left band: rises pixel by pixel, half as steeply for a float model.
inline float LeftBandWeight(int32_t e, int32_t a, int32_t bW, bool quant) {
    const float c = 1.0f / static_cast<float>(2 * bW);
    float w = c * static_cast<float>(a * (e / a + 1));
    if (!quant) {
        w = w * 0.5f;
    }
    return Clamp01(w);
}

// Element e of the top-left corner, mixed across first: element a·x has x multiples of a
// below it, the others of the pixel x + 1. At the right edge of the image the new patch
// takes the whole corner.
inline float CornerBandWeight(int32_t e, int32_t a, int32_t bW, bool rightEdge) {
    if (rightEdge) {
        return 1.0f;
    }
    const int32_t below = e / a + (e % a != 0 ? 1 : 0);
    return Clamp01(static_cast<float>(below + 1) / static_cast<float>(2 * bW));
}

// Network value to output sample: scale, saturate (NaN counts as full scale), truncate.
template <typename T>
inline T ConvSample(float x, float fullScale) {
    float y = x * fullScale;
    if (y < 0.0f) {
        return 0;
    }
    if (std::isnan(y) || y > fullScale) {
        y = fullScale;
    }
    return static_cast<T>(y);
}

// Cross-fade of an existing sample with a new network value. The products are single
// precision, their sum is formed in double and rounded back once.
template <typename T>
inline T BlendSample(T out, float x, float w, float fullScale) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    float p = static_cast<float>(out) / fullScale;
    float q = w * x;
    double m = (1.0 - static_cast<double>(w)) * static_cast<double>(p) + static_cast<double>(q);
    return ConvSample<T>(static_cast<float>(m), fullScale);
}

// Cross-fade of two output samples (the corner mixed horizontally, into the row above),
// all in single precision.
template <typename T>
inline T BlendCornerSample(T out, T corner, float w, float fullScale) {
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    float m =
        (1.0f - w) * (static_cast<float>(out) / fullScale) + w * (static_cast<float>(corner) / fullScale);
    return ConvSample<T>(m, fullScale);
}

}  // namespace PLQ

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
