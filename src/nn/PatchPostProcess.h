// Patch post-processing: one network output patch into the output image.
#pragma once

#include <cstdint>

#include "nn/NetPatchParam.h"

namespace PLQ {

// Writes the network output `outPtr` of `patch` (its region slot 0) into the record's output
// image with the writer its record asks for. `dstStride` is the output row length in pixels:
// required for quantised networks; for float networks 0 means trunc(inOutRatio × width).
uint32_t WritePatchOutput(NetPatchParam& patch, const void* outPtr, int32_t dstStride);

// The same through the scalar reference writers and de-quantisation; logs nothing.
void WritePatchOutput_C(NetPatchParam& patch, const void* outPtr, int32_t dstStride);

// Output row length in pixels that the record's writer uses.
int32_t OutputRowLength(const NetPatchParam& patch, int32_t dstStride);

}  // namespace PLQ
