// Row kernels of patch pre- and post-processing. Each has a plain scalar reference (suffix
// _C) that spells the formula out; the unsuffixed entry points dispatch at run time to the
// best vector target and give bit-identical results.
#pragma once

#include <cstdint>

namespace PLQ {

// d = s / 255 (single-precision division).
void U8ToFloatRow_C(const uint8_t* src, float* dst, int32_t n);
void U8ToFloatRow(const uint8_t* src, float* dst, int32_t n);

// d = s / 16383 (single-precision division); values above 16383 stay above 1.0.
void U16ToFloatRow_C(const uint16_t* src, float* dst, int32_t n);
void U16ToFloatRow(const uint16_t* src, float* dst, int32_t n);

// The quantised input copy: d = trunc(clamp(s / 255 × 255, 0, 255)), which is s itself.
void U8QuantCopyRow_C(const uint8_t* src, uint8_t* dst, int32_t n);
void U8QuantCopyRow(const uint8_t* src, uint8_t* dst, int32_t n);

// Pixels of `channels` image samples followed by `paramCount` constant channels:
// d = s × 0.003921569 (8-bit) or s × 0.00006103888 (16-bit), the single-precision values
// nearest 1/255 and 1/16383, then the parameters in order.
void U8ToFloatParamRow_C(const uint8_t* src, float* dst, int32_t pixels, int32_t channels,
                         const float* params, int32_t paramCount);
void U16ToFloatParamRow_C(const uint16_t* src, float* dst, int32_t pixels, int32_t channels,
                          const float* params, int32_t paramCount);

// De-quantisation of the network output: d = scale × (float)(zeroPoint + q).
void DequantU8Row_C(const uint8_t* src, float* dst, int32_t n, int32_t zeroPoint, float scale);
void DequantU8Row(const uint8_t* src, float* dst, int32_t n, int32_t zeroPoint, float scale);

// Network values to output samples (ConvSample): scale by the full scale, saturate, truncate.
void FloatToU8Row_C(const float* src, uint8_t* dst, int32_t n);
void FloatToU8Row(const float* src, uint8_t* dst, int32_t n);
void FloatToU16Row_C(const float* src, uint16_t* dst, int32_t n);
void FloatToU16Row(const float* src, uint16_t* dst, int32_t n);

// The same straight from a quantised network's 8-bit output, de-quantised per element as
// DequantU8Row does (scale × (float)(zeroPoint + q)) and then converted to 8-bit samples.
void QuantToU8Row_C(const uint8_t* src, uint8_t* dst, int32_t n, int32_t zeroPoint, float scale);

// That conversion has only 256 results for one zero point and scale. The plan tabulates
// them and picks the cheapest way to produce them exactly: a copy when every value comes
// back as itself (scale 1/255, zero point 0), integer arithmetic when
// clamp((q × mul + add) >> shift, 0, 255) gives all 256, else the float formula.
struct QuantConvPlan {
    enum Kind { kFloat, kCopy, kAffine };
    int32_t zeroPoint = 0;
    float scale = 0.0f;
    Kind kind = kFloat;
    int32_t mul = 0, add = 0, shift = 0;
    uint8_t table[256] = {};
};
QuantConvPlan MakeQuantConvPlan(int32_t zeroPoint, float scale);
void QuantToU8Row(const uint8_t* src, uint8_t* dst, int32_t n, const QuantConvPlan& plan);

// Cross-fade of a row of output samples with network values under one weight (BlendSample).
void BlendFloatToU8Row_C(const float* src, uint8_t* dst, int32_t n, float w);
void BlendFloatToU8Row(const float* src, uint8_t* dst, int32_t n, float w);
void BlendFloatToU16Row_C(const float* src, uint16_t* dst, int32_t n, float w);
void BlendFloatToU16Row(const float* src, uint16_t* dst, int32_t n, float w);

void BlendQuantToU8Row_C(const uint8_t* src, uint8_t* dst, int32_t n, float w, int32_t zeroPoint,
                         float scale);
void BlendQuantToU8Row(const uint8_t* src, uint8_t* dst, int32_t n, float w, int32_t zeroPoint, float scale);

// The same with one weight per element (`w[i]` for element i).
void BlendFloatToU8RowW_C(const float* src, uint8_t* dst, int32_t n, const float* w);
void BlendFloatToU8RowW(const float* src, uint8_t* dst, int32_t n, const float* w);
void BlendFloatToU16RowW_C(const float* src, uint16_t* dst, int32_t n, const float* w);
void BlendFloatToU16RowW(const float* src, uint16_t* dst, int32_t n, const float* w);

void BlendQuantToU8RowW_C(const uint8_t* src, uint8_t* dst, int32_t n, const float* w, int32_t zeroPoint,
                          float scale);
void BlendQuantToU8RowW(const uint8_t* src, uint8_t* dst, int32_t n, const float* w, int32_t zeroPoint,
                        float scale);

// One row of the corner: corner[i] = BlendSample(corner[i], src[i], wc[i]), then
// dst[i] = BlendCornerSample(dst[i], corner[i], wv).
void MixCornerU8Row_C(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc, float wv);
void MixCornerU8Row(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc, float wv);
void MixCornerU16Row_C(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc,
                       float wv);
void MixCornerU16Row(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc, float wv);
void MixCornerQuantU8Row_C(const uint8_t* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                           float wv, int32_t zeroPoint, float scale);
void MixCornerQuantU8Row(const uint8_t* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                         float wv, int32_t zeroPoint, float scale);

}  // namespace PLQ
