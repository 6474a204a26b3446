// Moves tensor data between the adapter's NHWC tensors and the network's NCHW blobs,
// de-quantising uint8 input and quantising uint8 output on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ModelOptions.h"

namespace nnhost {

struct Shape {
    size_t n, c, h, w;
};

// NHWC -> NCHW.
void NhwcToNchw(const float* src, const Shape& s, float* dst);
void NhwcToNchwDequant(const uint8_t* src, const Shape& s, const QuantParam& q, float* dst);

// NCHW -> NHWC.
void NchwToNhwc(const float* src, const Shape& s, float* dst);
void NchwToNhwcQuant(const float* src, const Shape& s, const QuantParam& q, uint8_t* dst);

// q = round-to-nearest(x / scale) - zeroPoint, clamped to 0..255 (NaN gives 0): the inverse
// of real = scale * (zeroPoint + q).
uint8_t QuantizeSample(float x, const QuantParam& q);
// QuantizeSample over `count` samples.
void QuantizeSamples(const float* src, size_t count, const QuantParam& q, uint8_t* dst);

}  // namespace nnhost
