// The part of Process every plug-in shares: the step around the whole call, the job
// prepared inside it, and the step around the network call, whose failure is logged as
// E "CallNetEngine Error" from "Process" and passed on.
#pragma once

#include <cstdint>

#include "VareloAlgoInterface.h"
#include "algo/PluginStep.h"
#include "nn/NetInitParam.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

// `prepare(NetInitParam&)` fills the job inside step `processStep`; the plug-in's
// CallNetEngine(param, npuTaskNum, job) runs inside step `callStep` with one NPU task.
template <class Plugin, class Prepare>
uint32_t RunProcessSteps(const char* tag, const char* processStep, const char* callStep, Plugin& plugin,
                         AlgoProcessParm* param, Prepare prepare) {
    PluginStep process(tag, processStep);
    NetInitParam initParam;
    uint32_t npuTaskNum = 1;
    prepare(initParam);

    PluginStep call(tag, callStep);
    const uint32_t ret = plugin.CallNetEngine(param, &npuTaskNum, &initParam);
    if (ret != RC_OK) {
        VLOGE_FN(tag, "Process", "CallNetEngine Error");
        return ret;
    }
    call.Done();
    process.Done();
    return RC_OK;
}

}  // namespace PLQ
