// Where one network output patch lands in the output image, and how wide its overlap bands
// are. Computed once per patch from its record; shared by the writers and their references.
#pragma once

#include <cstdint>

#include "nn/NetPatchParam.h"

namespace PLQ {

struct PatchGeometry {
    int32_t L = 0;      // output column where the patch's useful area starts
    int32_t T = 0;      // output row where it starts
    int32_t W = 0;      // output width in pixels: trunc(r × width)
    int32_t pitch = 0;  // output row length in pixels (W, or the caller's longer rows)
    int32_t H = 0;      // output height
    int32_t bW = 0;     // half the horizontal overlap, in output pixels
    int32_t bH = 0;     // half the vertical overlap
    int32_t t = 0;      // patch output width
    int32_t h = 0;      // patch output height
    int32_t a = 0;      // channels
    int32_t A = 0;      // realignment of a clamped last column (quantised writer), in pixels
    int32_t Cv = 0;     // realignment of a clamped last row (quantised writer), in rows
};

// trunc(r × v) in single precision.
inline int32_t ScaleTrunc(float r, int32_t v) {
    return static_cast<int32_t>(r * static_cast<float>(v));
}

// Half the overlap in output pixels: trunc(r × overlap × 0.5), the product taken first.
inline int32_t HalfOverlap(float r, int32_t overlap) {
    return static_cast<int32_t>(r * static_cast<float>(overlap) * 0.5f);
}

// Geometry of the record's region slot 0 for an output of `rowLength` pixels per row. The
// edge tests and the realignment use the output width whatever the row length, so that rows
// longer than the image change only where rows start. With `realign`, A and Cv are filled as
// the quantised writer needs them; otherwise they are 0.
PatchGeometry MakePatchGeometry(const NetPatchParam& patch, int32_t rowLength, bool realign);

// Offset that puts a clamped last patch back in step with the regular stride
// (size / stride × stride − start), or 0 when the patch is not the clamped last one.
int32_t RealignOffset(int32_t size, int32_t start, int32_t patchSize, int32_t border);

}  // namespace PLQ
