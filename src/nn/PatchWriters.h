// The post-processing writers: one network output patch cross-faded into the output image.
// Patches of a frame must arrive in region-list order, the first one first; the corner
// buffer carries the top-right overlap of each patch to the next patch of its row.
#pragma once

#include <cstdint>

#include "nn/PatchGeometry.h"

namespace PLQ {

// Float network output to 8-bit (full scale 255) or 16-bit (full scale 16383) samples.
void FillRGBROInew1(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g);
void FillRGBROInew1(const float* src, uint16_t* dst, uint16_t* corner, const PatchGeometry& g);

// A quantised network's 8-bit output to 8-bit samples, with the realignment of clamped last
// patches and a full-width left overlap weight. The output is de-quantised as it is read
// (scale × (float)(zeroPoint + q)): the samples are those of DequantU8Row into a float patch
// followed by FillRGBROIQuantnew_C, without the pass over the whole patch.
void FillRGBROIQuantnew(const uint8_t* src, int32_t zeroPoint, float scale, uint8_t* dst, uint8_t* corner,
                        const PatchGeometry& g);

// Scalar references: every sample computed from the formulas, weights included; the
// quantised one over the de-quantised patch.
void FillRGBROInew1_C(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g);
void FillRGBROInew1_C(const float* src, uint16_t* dst, uint16_t* corner, const PatchGeometry& g);
void FillRGBROIQuantnew_C(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g);

}  // namespace PLQ
