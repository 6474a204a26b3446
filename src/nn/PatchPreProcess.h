// Patch pre-processing: one region of the padded source copied into an input tensor and
// converted to what the network reads. The record chooses the form:
//   quantised network            8-bit copy (extra channels are not written)
//   16-bit source, K extra       s × (1/16383), then the K constant channels
//   16-bit source                s / 16383
//   8-bit source, K extra        s × (1/255), then the K constant channels
//   8-bit source                 s / 255
#pragma once

#include <cstddef>
#include <cstdint>

#include "nn/NetPatchParam.h"

namespace PLQ {

void CropAndPadingYUVImageQuantU8(const NetPatchParam& patch, const PatchRegion& region, uint8_t* dst);
void CropAndPadingYUVImage(const NetPatchParam& patch, const PatchRegion& region, float* dst);
void CropAndPadingYUVImageAdditionalParam(const NetPatchParam& patch, const PatchRegion& region, float* dst);

// Runs the record's form (each logs its "Crop ROI" line).
void CropPatchInto(const NetPatchParam& patch, const PatchRegion& region, void* dst);

// Scalar reference of all five forms, per element from the formulas; logs nothing.
void CropPatchInto_C(const NetPatchParam& patch, const PatchRegion& region, void* dst);

// Image channels per source pixel (the input channels less the constant ones).
inline int32_t SourceChannels(const NetPatchParam& patch) {
    return patch.inputChannel - patch.additionalParamChannel;
}

// Bytes the record's form writes into the input tensor.
size_t InputPatchBytes(const NetPatchParam& patch);

}  // namespace PLQ
