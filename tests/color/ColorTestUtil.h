// Shared pieces of the colour tests: random buffers, the conversions' arithmetic written out
// once more per pixel, and a loop over every compiled SIMD target.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "SimdTargets.h"

namespace vtest {

template <typename T>
std::vector<T> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (auto& x : v) {
        x = static_cast<T>(rng());
    }
    return v;
}

inline int ClampByte(int v) {
    return std::min(255, std::max(0, v));
}

// One pixel of the YUV-to-RGB conversion, from the raw bytes.
inline void ExpectedRgb(int y, int u, int v, uint8_t out[3]) {
    const int yy = y * 1024, uu = u - 128, vv = v - 128;
    out[0] = static_cast<uint8_t>(ClampByte((yy + 1434 * vv) >> 10));
    out[1] = static_cast<uint8_t>(ClampByte((yy - 348 * uu - 727 * vv) >> 10));
    out[2] = static_cast<uint8_t>(ClampByte((yy + 1813 * uu) >> 10));
}

// An NV12 frame of in-gamut colours (luma 70..179, chroma 100..155), whose way to RGB loses
// nothing to clamping; row gaps beyond `width` hold random bytes.
inline std::vector<uint8_t> InGamutNV12(int width, int height, int stride, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> f(static_cast<size_t>(stride) * height * 3 / 2);
    for (size_t i = 0; i < f.size(); ++i) {
        const bool chroma = i >= static_cast<size_t>(stride) * height;
        const bool inRow = static_cast<int>(i % stride) < width;
        f[i] = static_cast<uint8_t>(!inRow ? rng() : chroma ? 100 + rng() % 56 : 70 + rng() % 110);
    }
    return f;
}

}  // namespace vtest
