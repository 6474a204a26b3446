// The patch grid's records: one region of the padded source, and the per-patch record that
// carries a region and everything the later stages need through the pipeline.
#pragma once

#include <nnadapter/QeNNAdapter.h>

#include <cstdint>

namespace PLQ {

class NetWork;

constexpr int32_t kPatchOverride = 32;    // overlap of neighbouring patches, in source pixels
constexpr int32_t kPatchRecordCount = 5;  // records cycling through the pipeline
constexpr int32_t kRegionSlots = 4;       // only slot 0 is used (batch 1)
constexpr int32_t kMaxAdditionalParams = 10;

struct PatchRegion {
    int32_t top;
    int32_t left;
    int32_t right;   // left + patchWidth
    int32_t bottom;  // top + patchHeight
};

struct NetPatchParam {
    int32_t width = 0;   // unpadded source width
    int32_t height = 0;  // unpadded source height
    int32_t inputChannel = 0;
    int32_t chan = 0;
    int32_t overrideW = 0;
    int32_t overrideH = 0;
    int32_t patchHeight = 0;
    int32_t patchWidth = 0;
    int32_t outputNetHeight = 0;
    int32_t outputNetWidth = 0;
    void* srcBuffer = nullptr;    // padded source, 8- or 16-bit samples
    void* dstBuffer = nullptr;    // output image
    void* dsTmpBuffer = nullptr;  // post-processing corner buffer
    float inOutRatio = 0.0f;
    PatchRegion regions[kRegionSlots] = {};
    bool isQuant = false;
    bool is16Bit = false;
    int32_t additionalParamChannel = 0;
    float additionalParam[kMaxAdditionalParams] = {};
    int32_t quantZeroPoint = 0;
    float quantScale = 1.0f;
    NNTensorHandle srcNpuTensor = nullptr;
    NNTensorHandle dstNpuTensor = nullptr;
    const char* ptrModelName = nullptr;  // into the caller's NetInitParam
    const char* modelPath = nullptr;     // into the caller's NetInitParam
    NetWork* owner = nullptr;
    float* netResultF = nullptr;  // shared de-quantisation buffer (quantised networks)
};

}  // namespace PLQ
