// The limits a job must keep for every read and write of the tiling engine to stay inside
// its buffers. Checked once, before anything is created.
#pragma once

#include <cstdint>

#include "nn/NetInitParam.h"

namespace PLQ {

// 0 when the job is sound; RC_InvalidArgument with one E line naming the broken limit.
uint32_t CheckNetInitParam(uint32_t taskNum, const NetInitParam& param);

// Bytes of the post-processing corner buffer the job needs.
int64_t CornerBufferBytes(const NetInitParam& param);

}  // namespace PLQ
