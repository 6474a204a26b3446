#include "algo/PluginNetwork.h"

#include <new>

#include "algo/PluginStep.h"
#include "api/ResultCode.h"
#include "util/Log.h"

namespace PLQ {

namespace {
constexpr const char* kFn = "CallNetEngine";
}

std::unique_ptr<NetWork> CreatePluginNetwork(const char* tag) {
    std::unique_ptr<NetWork> network(new (std::nothrow) NetWork());
    if (!network) {
        VLOGE_FN(tag, kFn, "malloc for NPUEngine fail.");
    }
    return network;
}

uint32_t InitAndRunNetwork(const char* tag, NetWork& network, const uint32_t* npuTaskNum,
                           const NetInitParam* initParam, const char* initStep, const char* runStep,
                           const char* runName) {
    PluginStep init(tag, initStep);
    uint32_t ret = network.InitVareloNets(npuTaskNum, initParam);
    if (ret != RC_OK) {
        VLOGE_FN(tag, kFn, "InitVareloNets return error, ret = %d", static_cast<int>(ret));
        return ret;
    }
    init.Done();

    PluginStep run(tag, runStep);
    ret = network.RunVareloNets();
    if (ret != RC_OK) {
        VLOGE_FN(tag, kFn, "%s return error, ret = %d", runName, static_cast<int>(ret));
        return ret;
    }
    run.Done();
    return RC_OK;
}

}  // namespace PLQ
