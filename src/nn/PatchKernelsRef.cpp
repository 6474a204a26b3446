// Scalar references of the patch row kernels: the formulas as written, one sample at a time.
#include <cmath>

#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"

namespace PLQ {

namespace {

// These multiply where U8ToFloatRow_C and U16ToFloatRow_C divide. A rounded reciprocal can give a
// different last bit, so the two forms must not be swapped.
constexpr float kParamScaleU8 = 0.003921569f;
constexpr float kParamScaleU16 = 0.00006103888f;

// Turns each pixel into channels + paramCount floats, so dst needs pixels × (channels +
// paramCount) elements. With 3 channels and 2 parameters a pixel becomes s0 s1 s2 p0 p1.
template <typename S>
void ToFloatParamRow(const S* src, float* dst, int32_t pixels, int32_t channels, const float* params,
                     int32_t paramCount, float scale) {
    for (int32_t x = 0; x < pixels; ++x) {
        for (int32_t c = 0; c < channels; ++c) {
            *dst++ = static_cast<float>(src[x * channels + c]) * scale;
        }
        // The parameters go in unscaled and identical for every pixel; a paramCount of 0 never
        // touches params.
        for (int32_t k = 0; k < paramCount; ++k) {
            *dst++ = params[k];
        }
    }
}

// The de-quantised value of one 8-bit network output sample.
float Dequant(uint8_t q, int32_t zeroPoint, float scale) {
    // The zero point is added, not subtracted, and the sum is formed in int32 before the
    // conversion to float. With zeroPoint -128, q 200 and scale 0.5 the result is 0.5 × 72 = 36.
    return scale * static_cast<float>(zeroPoint + static_cast<int32_t>(q));
}

}  // namespace

// Here n counts samples, not pixels, so callers multiply the width by the channel count. A sample
// of 51 gives 0.2.
void U8ToFloatRow_C(const uint8_t* src, float* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]) / 255.0f;
    }
}

void U16ToFloatRow_C(const uint16_t* src, float* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // No clamp follows the division: an input of 65535 gives about 4.0002.
        dst[i] = static_cast<float>(src[i]) / 16383.0f;
    }
}

void U8QuantCopyRow_C(const uint8_t* src, uint8_t* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        // Evaluated left to right, so the quotient is rounded to float before it is scaled back
        // up.
        float v = static_cast<float>(src[i]) / 255.0f * 255.0f;
        // The clamp keeps the cast below within 0 to 255, since converting an out-of-range float
        // to uint8_t is undefined.
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        dst[i] = static_cast<uint8_t>(v);
    }
}

void U8ToFloatParamRow_C(const uint8_t* src, float* dst, int32_t pixels, int32_t channels,
                         const float* params, int32_t paramCount) {
    ToFloatParamRow(src, dst, pixels, channels, params, paramCount, kParamScaleU8);
}

void U16ToFloatParamRow_C(const uint16_t* src, float* dst, int32_t pixels, int32_t channels,
                          const float* params, int32_t paramCount) {
    ToFloatParamRow(src, dst, pixels, channels, params, paramCount, kParamScaleU16);
}

// Uses the same expression as Dequant, so a row expanded here holds the values that the Quant
// kernels below compute per element.
void DequantU8Row_C(const uint8_t* src, float* dst, int32_t n, int32_t zeroPoint, float scale) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = scale * static_cast<float>(zeroPoint + static_cast<int32_t>(src[i]));
    }
}

void FloatToU8Row_C(const float* src, uint8_t* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = ConvSample<uint8_t>(src[i], kFullScaleU8);
    }
}

void FloatToU16Row_C(const float* src, uint16_t* dst, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = ConvSample<uint16_t>(src[i], kFullScaleU16);
    }
}

void BlendFloatToU8Row_C(const float* src, uint8_t* dst, int32_t n, float w) {
    for (int32_t i = 0; i < n; ++i) {
        // Reads dst before writing it, so the row must already hold output samples, and a second
        // call would blend again on top of the first.
        dst[i] = BlendSample<uint8_t>(dst[i], src[i], w, kFullScaleU8);
    }
}

void BlendFloatToU16Row_C(const float* src, uint16_t* dst, int32_t n, float w) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = BlendSample<uint16_t>(dst[i], src[i], w, kFullScaleU16);
    }
}

// Weights are indexed by element, so w needs n entries, and interleaved channels of one pixel need
// their weight repeated.
void BlendFloatToU8RowW_C(const float* src, uint8_t* dst, int32_t n, const float* w) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = BlendSample<uint8_t>(dst[i], src[i], w[i], kFullScaleU8);
    }
}

void BlendFloatToU16RowW_C(const float* src, uint16_t* dst, int32_t n, const float* w) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = BlendSample<uint16_t>(dst[i], src[i], w[i], kFullScaleU16);
    }
}

void MixCornerU8Row_C(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc, float wv) {
    for (int32_t i = 0; i < n; ++i) {
        // The corner is blended and stored as an integer sample first, and the next line reads
        // that stored value. Carrying the unrounded float into the second blend could change the
        // result.
        corner[i] = BlendSample<uint8_t>(corner[i], src[i], wc[i], kFullScaleU8);
        dst[i] = BlendCornerSample<uint8_t>(dst[i], corner[i], wv, kFullScaleU8);
    }
}

void MixCornerU16Row_C(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc,
                       float wv) {
    for (int32_t i = 0; i < n; ++i) {
        // Both rows are updated in place, so corner keeps its blended samples after the call as
        // well as dst.
        corner[i] = BlendSample<uint16_t>(corner[i], src[i], wc[i], kFullScaleU16);
        dst[i] = BlendCornerSample<uint16_t>(dst[i], corner[i], wv, kFullScaleU16);
    }
}

void QuantToU8Row_C(const uint8_t* src, uint8_t* dst, int32_t n, int32_t zeroPoint, float scale) {
    for (int32_t i = 0; i < n; ++i) {
        // The same expression fills the table in MakeQuantConvPlan, so for equal zero point and
        // scale this row gives table[src[i]].
        dst[i] = ConvSample<uint8_t>(Dequant(src[i], zeroPoint, scale), kFullScaleU8);
    }
}

void BlendQuantToU8Row_C(const uint8_t* src, uint8_t* dst, int32_t n, float w, int32_t zeroPoint,
                         float scale) {
    for (int32_t i = 0; i < n; ++i) {
        // De-quantising inside the loop needs no float row in between; the blend receives the
        // value DequantU8Row_C would have stored.
        dst[i] = BlendSample<uint8_t>(dst[i], Dequant(src[i], zeroPoint, scale), w, kFullScaleU8);
    }
}

void BlendQuantToU8RowW_C(const uint8_t* src, uint8_t* dst, int32_t n, const float* w, int32_t zeroPoint,
                          float scale) {
    for (int32_t i = 0; i < n; ++i) {
        dst[i] = BlendSample<uint8_t>(dst[i], Dequant(src[i], zeroPoint, scale), w[i], kFullScaleU8);
    }
}

void MixCornerQuantU8Row_C(const uint8_t* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                           float wv, int32_t zeroPoint, float scale) {
    for (int32_t i = 0; i < n; ++i) {
        // Only src is quantised network output; corner and dst already hold output samples and are
        // not de-quantised.
        corner[i] = BlendSample<uint8_t>(corner[i], Dequant(src[i], zeroPoint, scale), wc[i], kFullScaleU8);
        dst[i] = BlendCornerSample<uint8_t>(dst[i], corner[i], wv, kFullScaleU8);
    }
}

}  // namespace PLQ
