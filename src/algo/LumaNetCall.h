// The network call of the luma plug-ins (text super-resolution, moiré removal), the body of
// both CallNetEngine: the arguments and frames checked, the four work buffers, the bordered
// network source, the dumps, the network run and the output frame completed. Every line is
// logged under the plug-in's tag with the function name "CallNetEngine".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "VareloAlgoInterface.h"
#include "algo/LumaFrame.h"
#include "algo/PluginNetwork.h"
#include "algo/PluginWorkBuffers.h"
#include "nn/NetInitParam.h"

namespace PLQ {

// What the plug-ins' calls differ in.
struct LumaNetCall {
    const char* tag;
    // The settings' patch overlap ("overrideW", "overrideH") and the network's patch sizes.
    LumaNetGeometry net;
    // The network source: the luma plane, or (the moiré colour path) the frame as packed RGB,
    // mirror-padded alike; the output frame then gets the network's RGB result, converted.
    bool colour = false;
    // The work buffers as the moiré plug-in sizes them on both of its paths: packed RGB rows of
    // the frame's width. Else luma rows of the frame's stride.
    bool packedBuffers = false;
    // The size lines name the luma plane's one channel, after a line "chan 1" (text); else
    // they give the frame's own channel field.
    bool lumaChannelLines = false;
    // After the size lines, before the frames are checked: the plug-in's own checks and lines
    // (none when empty); a non-zero code ends the call.
    std::function<uint32_t()> checkSettings;
    // With the dump switch on, the padded luma plane is written as
    // "<paddedLumaDump>_patchW_<w>_patchH_<h>.yuv" (none when null).
    const char* paddedLumaDump = nullptr;
    // The prefixes of the input and output frame dumps, for NV12 and for NV21.
    const char* inputDumpNV12;
    const char* inputDumpNV21;
    const char* outputDumpNV12;
    const char* outputDumpNV21;
    // The model, and the words before "modelName %s" in its line.
    std::string modelPath;
    std::string modelName;
    const char* modelLine;
    NetworkSteps steps;
    // Once the output frame is complete, before its dump: the plug-in's own (none when empty).
    std::function<void(const AlgoImage& in, const AlgoImage& out, PluginWorkBuffers& bufs,
                       const std::string& timeTag)>
        afterOutput;
};

// The whole call; its code is the plug-in's CallNetEngine's.
uint32_t CallLumaNet(const LumaNetCall& call, AlgoProcessParm* param, uint32_t* npuTaskNum,
                     NetInitParam* initParam);

}  // namespace PLQ
