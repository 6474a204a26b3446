// The job a plug-in hands to the tiling engine for one image.
#pragma once

#include <cstdint>
#include <string>

#include "nn/NetPatchParam.h"

namespace PLQ {

struct NetInitParam {
    void* srcBuffer = nullptr;    // padded by 16 pixels on every side
    void* dstBuffer = nullptr;    // output image, `chan` interleaved channels
    void* dsTmpBuffer = nullptr;  // corner buffer
    int32_t dsTmpBufferSize = 0;  // bytes of dsTmpBuffer; 0 leaves its size unchecked
    int32_t width = 0;            // source width without the border
    int32_t height = 0;           // source height without the border
    int32_t dstStride = 0;        // output row length in pixels (0: rows `width`·ratio apart)
    int32_t inputChannel = 0;
    int32_t chan = 0;
    int32_t inputNetHeight = 0;
    int32_t inputNetWidth = 0;
    int32_t outputNetHeight = 0;
    int32_t outputNetWidth = 0;
    std::string modelPath;
    std::string modelName;
    const char* inputTensorName = nullptr;
    const char* outputTensorName = nullptr;
    float inOutRatio = 0.0f;
    bool quantitativeNetwork = false;
    bool is16Bit = false;
    int32_t additionalParamChannel = 0;
    float additionalParam[kMaxAdditionalParams] = {};
};

}  // namespace PLQ
