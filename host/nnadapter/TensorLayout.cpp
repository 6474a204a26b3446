#include "TensorLayout.h"

#include <cmath>
#include <cstring>

namespace nnhost {
namespace {

// The element order of one image: NHWC index (y * w + x) * c + ch, NCHW ch * h * w + y * w + x.
template <class Src, class Dst, class Fn>
void ToPlanar(const Src* src, const Shape& s, Dst* dst, Fn convert) {
    const size_t plane = s.h * s.w;
    for (size_t b = 0; b < s.n; ++b) {
        const Src* in = src + b * plane * s.c;
        Dst* out = dst + b * plane * s.c;
        for (size_t i = 0; i < plane; ++i) {
            for (size_t ch = 0; ch < s.c; ++ch) {
                out[ch * plane + i] = convert(in[i * s.c + ch]);
            }
        }
    }
}

template <class Src, class Dst, class Fn>
void ToInterleaved(const Src* src, const Shape& s, Dst* dst, Fn convert) {
    const size_t plane = s.h * s.w;
    for (size_t b = 0; b < s.n; ++b) {
        const Src* in = src + b * plane * s.c;
        Dst* out = dst + b * plane * s.c;
        for (size_t i = 0; i < plane; ++i) {
            for (size_t ch = 0; ch < s.c; ++ch) {
                out[i * s.c + ch] = convert(in[ch * plane + i]);
            }
        }
    }
}

}  // namespace

namespace {

// Rounds to nearest, ties to even, as nearbyint does in the default mode, with no library
// call, so that loops over a frame's samples vectorise: adding and taking away 1.5 * 2^23
// leaves the float rounded to an integer while |t| < 2^22 (t is clamped well inside that;
// NaN passes the clamps and gives 0 below). Without -ffast-math the compiler keeps the pair.
inline uint8_t Quantize(float x, float scale, float zeroPoint) {
    float t = x / scale;
    t = t > 4096.0f ? 4096.0f : t;
    t = t < -4096.0f ? -4096.0f : t;
    constexpr float kRound = 12582912.0f;
    const float v = ((t + kRound) - kRound) - zeroPoint;
    if (!(v > 0.0f)) {  // also NaN
        return 0;
    }
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

uint8_t QuantizeSample(float x, const QuantParam& q) {
    return Quantize(x, q.scale, static_cast<float>(q.zeroPoint));
}

void QuantizeSamples(const float* __restrict src, size_t count, const QuantParam& q,
                     uint8_t* __restrict dst) {
    const float scale = q.scale, zeroPoint = static_cast<float>(q.zeroPoint);
    for (size_t i = 0; i < count; ++i) {
        dst[i] = Quantize(src[i], scale, zeroPoint);
    }
}

void NhwcToNchw(const float* src, const Shape& s, float* dst) {
    if (s.c == 1) {
        std::memcpy(dst, src, s.n * s.h * s.w * sizeof(float));
        return;
    }
    ToPlanar(src, s, dst, [](float v) { return v; });
}

void NhwcToNchwDequant(const uint8_t* src, const Shape& s, const QuantParam& q, float* dst) {
    float table[256];
    for (int i = 0; i < 256; ++i) {
        table[i] = q.scale * static_cast<float>(q.zeroPoint + i);
    }
    ToPlanar(src, s, dst, [&table](uint8_t v) { return table[v]; });
}

void NchwToNhwc(const float* src, const Shape& s, float* dst) {
    if (s.c == 1) {
        std::memcpy(dst, src, s.n * s.h * s.w * sizeof(float));
        return;
    }
    ToInterleaved(src, s, dst, [](float v) { return v; });
}

void NchwToNhwcQuant(const float* src, const Shape& s, const QuantParam& q, uint8_t* dst) {
    ToInterleaved(src, s, dst, [&q](float v) { return QuantizeSample(v, q); });
}

}  // namespace nnhost
