// The library's only door to the NPU: one model manager of the NN adapter, one loaded
// model, the tensors of the tiling engine, and model runs on one tensor pair at a time.
#pragma once

#include <nnadapter/QeNNAdapter.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "nn/NetPatchParam.h"

namespace PLQ {

class ThreadSignal;

class NPUEngine {
  public:
    NPUEngine();
    virtual ~NPUEngine();

    NNTensorHandle CreateTensorBuffer(int32_t n, int32_t c, int32_t h, int32_t w, int32_t dataType,
                                      const char* name);
    // Named as the library always named it (its log lines carry the name): not a typo to mend.
    uint32_t Initilize(const NetPatchParam* patchParam);
    uint32_t RunModel(NNTensorHandle srcTensor, NNTensorHandle dstTensor);

    std::atomic<int32_t> status{0};  // 1 once the engine's NPU thread saw a failure
    std::string modelName;
    ThreadSignal* signal = nullptr;
    NNModelManagerHandle modelManager = nullptr;
    std::string moduleName;
};

}  // namespace PLQ
