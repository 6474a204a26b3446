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

// Cross-fade of a row of output samples with network values under one weight (BlendSample).
void BlendFloatToU8Row_C(const float* src, uint8_t* dst, int32_t n, float w);
void BlendFloatToU8Row(const float* src, uint8_t* dst, int32_t n, float w);
void BlendFloatToU16Row_C(const float* src, uint16_t* dst, int32_t n, float w);
void BlendFloatToU16Row(const float* src, uint16_t* dst, int32_t n, float w);

// The same with one weight per element (`w[i]` for element i).
void BlendFloatToU8RowW_C(const float* src, uint8_t* dst, int32_t n, const float* w);
void BlendFloatToU8RowW(const float* src, uint8_t* dst, int32_t n, const float* w);
void BlendFloatToU16RowW_C(const float* src, uint16_t* dst, int32_t n, const float* w);
void BlendFloatToU16RowW(const float* src, uint16_t* dst, int32_t n, const float* w);

// One row of the corner: corner[i] = BlendSample(corner[i], src[i], wc[i]), then
// dst[i] = BlendCornerSample(dst[i], corner[i], wv).
void MixCornerU8Row_C(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc, float wv);
void MixCornerU8Row(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc, float wv);
void MixCornerU16Row_C(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc,
                       float wv);
void MixCornerU16Row(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc, float wv);

// Sample-type overloads for the templated writers.
inline void FloatToSampleRow(const float* src, uint8_t* dst, int32_t n) {
    FloatToU8Row(src, dst, n);
}
inline void FloatToSampleRow(const float* src, uint16_t* dst, int32_t n) {
    FloatToU16Row(src, dst, n);
}
inline void BlendFloatToSampleRow(const float* src, uint8_t* dst, int32_t n, float w) {
    BlendFloatToU8Row(src, dst, n, w);
}
inline void BlendFloatToSampleRow(const float* src, uint16_t* dst, int32_t n, float w) {
    BlendFloatToU16Row(src, dst, n, w);
}
inline void BlendFloatToSampleRow(const float* src, uint8_t* dst, int32_t n, const float* w) {
    BlendFloatToU8RowW(src, dst, n, w);
}
inline void BlendFloatToSampleRow(const float* src, uint16_t* dst, int32_t n, const float* w) {
    BlendFloatToU16RowW(src, dst, n, w);
}
inline void MixCornerRow(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                         float wv) {
    MixCornerU8Row(src, corner, dst, n, wc, wv);
}
inline void MixCornerRow(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc,
                         float wv) {
    MixCornerU16Row(src, corner, dst, n, wc, wv);
}

}  // namespace PLQ
