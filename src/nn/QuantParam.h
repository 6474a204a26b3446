// The quantisation query of the NN adapter for one tensor of a loaded model.
#pragma once

#include <nnadapter/QeNNAdapter.h>

#include <cstdint>

namespace PLQ {

// Asks `manager` for the zero point and scale of `tensor` (de-quantisation:
// scale * (zeroPoint + q)). True on success; on failure the outputs are left untouched.
bool GetQauntParam(NNTensorHandle tensor, NNModelManagerHandle manager, int32_t* zeroPointOut,
                   float* scaleOut);

}  // namespace PLQ
