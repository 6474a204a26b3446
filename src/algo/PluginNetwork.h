// The tiling-engine part of a plug-in's network call: the NetWork created without throwing,
// initialised and run inside the plug-in's two steps, with the plug-in's failure lines.
#pragma once

#include <cstdint>
#include <memory>

#include "nn/NetInitParam.h"
#include "nn/NetWork.h"

namespace PLQ {

// Null after E "malloc for NPUEngine fail." when the object cannot be allocated.
std::unique_ptr<NetWork> CreatePluginNetwork(const char* tag);

// InitVareloNets inside step `initStep`, then RunVareloNets inside step `runStep`; a
// failure logs "InitVareloNets return error, ret = %d" or "<runName> return error, ret = %d"
// (the luma plug-ins name the run "RunPelunNets") and gives the engine's code.
uint32_t InitAndRunNetwork(const char* tag, NetWork& network, const uint32_t* npuTaskNum,
                           const NetInitParam* initParam, const char* initStep, const char* runStep,
                           const char* runName);

}  // namespace PLQ
