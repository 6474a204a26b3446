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
