// The pieces of a plug-in's network call (CallNetEngine) that every plug-in shares: its
// arguments checked, the sizes it starts from, the job's image fields, and the NetWork
// created without throwing, initialised and run inside the plug-in's two steps, with the
// plug-in's failure lines. Every line is logged under the function name "CallNetEngine".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VareloAlgoInterface.h"
#include "algo/PluginWorkBuffers.h"
#include "nn/NetInitParam.h"
#include "nn/NetWork.h"

namespace PLQ {

// RC_NullPointer after E "param is nullptr" when any pointer the call reads is missing:
// the parameters, both images and their data, the task count or the job.
uint32_t CheckNetCallArgs(const char* tag, const AlgoProcessParm* param, const uint32_t* npuTaskNum,
                          const NetInitParam* initParam);

// The sizes a network call starts from: the input frame's width and height, the engine's
// patch overlap from the settings ("overrideW", "overrideH") with half of it on each side,
// and the bytes of one sample (2 for 16-bit RGB, else 1).
struct NetCallSizes {
    int32_t width;
    int32_t height;
    int32_t overrideW;
    int32_t overrideH;
    int32_t borderW;
    int32_t borderH;
    int64_t sampleBytes;
};
inline NetCallSizes NetCallSizesOf(const AlgoImage& in, int32_t overrideW, int32_t overrideH) {
    return {static_cast<int32_t>(in.width),
            static_cast<int32_t>(in.height),
            overrideW,
            overrideH,
            overrideW / 2,
            overrideH / 2,
            in.format == IMG_FORMAT_RGB_U16 ? 2 : 1};
}
template <class Settings>
NetCallSizes NetCallSizesOf(const AlgoImage& in, const Settings& settings) {
    return NetCallSizesOf(in, settings.overrideW.value, settings.overrideH.value);
}

// The job fields every plug-in fills alike: the frame's size without its border, the
// padded source and the corner buffer from `bufs`, the destination and its row length in
// pixels, the model and the ratio of output to input size.
struct NetJobImage {
    int32_t width;
    int32_t height;
    void* dstBuffer;
    int32_t dstStride;
    std::string modelPath;
    std::string modelName;
    float inOutRatio;
};
void FillNetJob(NetInitParam& job, const PluginWorkBuffers& bufs, NetJobImage image);

// The step labels of the network: `initStep` around InitVareloNets, `runStep` around
// RunVareloNets, and `runName` for the run's failure line.
struct NetworkSteps {
    const char* initStep;
    const char* runStep;
    const char* runName;
};

// Creates `network` (E "malloc for NPUEngine fail." and RC_AllocFailed when it cannot be
// allocated), then InitVareloNets and RunVareloNets inside their steps; a failure logs
// "InitVareloNets return error, ret = %d" or "<runName> return error, ret = %d" (the luma
// plug-ins name the run "RunPelunNets") and gives the engine's code. The network stays
// with the caller, who releases it once the output is written.
uint32_t RunPluginNetwork(const char* tag, std::unique_ptr<NetWork>& network, const uint32_t* npuTaskNum,
                          const NetInitParam* initParam, const NetworkSteps& steps);

}  // namespace PLQ
