/*
 * Takes one network call from its raw arguments to the engine's result code. A plug-in has its
 * pointers checked first, then the job filled from its work buffers, and then the network created,
 * initialised and run. The job receives plain pointers into the work buffers and owns none of
 * them, so the buffers have to outlive the run.
 */
#include "algo/PluginNetwork.h"

#include <new>
#include <utility>

#include "algo/PluginStep.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kFn = "CallNetEngine";
}

uint32_t CheckNetCallArgs(const char* tag, const AlgoProcessParm* param, const uint32_t* npuTaskNum,
                          const NetInitParam* initParam) {
    // The order of the tests matters: `param` is known to be set before its images are read, and
    // both images before their data.
    if (param == nullptr || param->inputImg == nullptr || param->outputImg == nullptr ||
        param->inputImg->data == nullptr || param->outputImg->data == nullptr || npuTaskNum == nullptr ||
        initParam == nullptr) {
        VLOGE_FN(tag, kFn, "param is nullptr");
        return RC_NullPointer;
    }
    return RC_OK;
}

void FillNetJob(NetInitParam& job, const PluginWorkBuffers& bufs, NetJobImage image) {
    job.width = image.width;
    job.height = image.height;
    job.srcBuffer = bufs.srcRGBPaddingBuf.get();
    job.dstBuffer = image.dstBuffer;
    job.dstStride = image.dstStride;
    job.dsTmpBuffer = bufs.dsTmpBuffer.get();
    // The cast keeps the value, as Allocate accepts no size above INT32_MAX.
    job.dsTmpBufferSize = static_cast<int32_t>(bufs.sizes.dsTmp);
    // `image` is a by-value copy, so its strings can be moved out without emptying the caller's.
    job.modelPath = std::move(image.modelPath);
    job.modelName = std::move(image.modelName);
    job.inOutRatio = image.inOutRatio;
}

uint32_t RunPluginNetwork(const char* tag, std::unique_ptr<NetWork>& network, const uint32_t* npuTaskNum,
                          const NetInitParam* initParam, const NetworkSteps& steps) {
    // Plain new would throw on exhausted memory and the test below could not report it. A network
    // still held from before is destroyed here, after its successor is built.
    network.reset(new (std::nothrow) NetWork());
    if (!network) {
        VLOGE_FN(tag, kFn, "malloc for NPUEngine fail.");
        return RC_AllocFailed;
    }

    PluginStep init(tag, steps.initStep);
    uint32_t ret = network->InitVareloNets(npuTaskNum, initParam);
    if (ret != RC_OK) {
        VLOGE_FN(tag, kFn, "InitVareloNets return error, ret = %d", static_cast<int>(ret));
        return ret;
    }
    init.Done();

    PluginStep run(tag, steps.runStep);
    ret = network->RunVareloNets();
    if (ret != RC_OK) {
        VLOGE_FN(tag, kFn, "%s return error, ret = %d", steps.runName, static_cast<int>(ret));
        return ret;
    }
    run.Done();
    return RC_OK;
}

}  // namespace PLQ
