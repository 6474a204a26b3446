// Flat frames for the do-no-harm tests of the bundled models: grey levels and camera colours,
// their NV12 samples, and the spread of what comes back.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vtest {

struct FlatFill {
    const char* name;
    double r, g, b;
};

inline const std::vector<FlatFill>& FlatFills() {
    static const std::vector<FlatFill> fills = {
        {"grey 128", 128, 128, 128},  {"grey 64", 64, 64, 64},  {"grey 192", 192, 192, 192},
        {"paper 235", 235, 235, 235}, {"white", 255, 255, 255}, {"black", 0, 0, 0},
        {"red", 200, 44, 44},         {"green", 44, 200, 44},   {"blue", 44, 44, 200},
        {"yellow", 230, 200, 40},     {"orange", 240, 120, 20}, {"teal", 20, 140, 150},
        {"purple", 120, 40, 160}};
    return fills;
}

struct Yuv {
    uint8_t y, u, v;
};

// BT.601 full range, as the library's NV12 frames carry camera colour.
inline Yuv FromRgb(double r, double g, double b) {
    auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {clamp(y), clamp(128.0 + (b - y) * 0.564), clamp(128.0 + (r - y) * 0.713)};
}

struct Spread {
    double mean = 0;
    int lo = 255, hi = 0;
};

// Mean, least and greatest of the samples [begin, end) taken every `step`.
inline Spread Measure(const uint8_t* begin, const uint8_t* end, size_t step = 1) {
    Spread s;
    double sum = 0;
    size_t n = 0;
    for (const uint8_t* p = begin; p < end; p += step, ++n) {
        sum += *p;
        s.lo = std::min<int>(s.lo, *p);
        s.hi = std::max<int>(s.hi, *p);
    }
    s.mean = n != 0 ? sum / double(n) : 0.0;
    return s;
}

}  // namespace vtest
