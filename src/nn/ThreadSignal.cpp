/*
 * Opens the three queues before a run and turns a failed wait for an idle record into null.
 */
#include "nn/ThreadSignal.h"

#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "NPUEngine";

}  // namespace

uint32_t ThreadSignal::Initialize() {
    uint32_t ret = inputNpuParamQueue.Open(true);
    if (ret == RC_OK) {
        VLOGI(kTag, "&npuSemIn %p", static_cast<const void*>(npuSemIn()));
        ret = netWorkOutputQueue.Open(true);
    }
    if (ret == RC_OK) {
        ret = idlePatchQueue.Open(false);
    }
    // Each queue is opened only if those before it succeeded; whichever failed, the caller gets
    // RC_Error.
    if (ret != RC_OK) {
        VLOGE(kTag, "sem_init initialization failed");
        return RC_Error;
    }
    return RC_OK;
}

NetPatchParam* ThreadSignal::PopIdlePatchQueue() {
    const PatchQueue::Taken taken = idlePatchQueue.TimedPop();
    // The record counts only after a successful wait.
    if (taken.wait != RC_OK) {
        VLOGE(kTag, "PopIdlePatchQueue retSem:%d error", static_cast<int>(taken.wait));
        return nullptr;
    }
    return taken.patch;
}

}  // namespace PLQ
