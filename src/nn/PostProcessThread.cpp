#include "nn/NetWork.h"
#include "nn/NpuThread.h"
#include "nn/ThreadSignal.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/ScopedTimer.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";
constexpr const char* kFn = "operator()";

}  // namespace

void* PostProcessThread(void* arg) {
    auto* args = static_cast<PostProcessArgs*>(arg);
    NetWork* net = args->net;
    ThreadSignal& signal = net->signal;
    ScopedTimer timer(kTag, TIMER_UNIT_MS);  // one per thread: the per-patch path allocates nothing
    // Stops once the producer has taken the last region (the drain finishes what is still
    // in flight) or as soon as the frame has failed.
    while (net->RegionsLeft() && args->status->load() == 0) {
        const PatchQueue::Taken taken = signal.netWorkOutputQueue.TimedPop();
        const uint32_t retSem = taken.wait;
        VLOGI_FN(kTag, kFn, "&[postprocess]this->signal.npuSemOut %p",
                 static_cast<const void*>(signal.npuSemOut()));
        if (args->status->load() != 0) {
            break;  // the producer ended the frame and woke us; its code stands
        }
        if (retSem != 0 || net->AnyEngineFailed()) {
            // The line gives the address of retSem, not its value, as it always has: log
            // readers match it as it stands.
            VLOGE_FN(kTag, kFn, "npu thread run error, retSem = %p", static_cast<const void*>(&retSem));
            SetFrameFailure(args->status, RC_NpuFailed);
            return nullptr;
        }
        NetPatchParam* patch = taken.patch;
        VLOGI_FN(kTag, kFn, "npu pop netWorkOutputQueue size %d ", static_cast<int>(taken.size));
        if (patch == nullptr) {
            VLOGE_FN(kTag, kFn, "Get output sem, but empty output queue.");
            SetFrameFailure(args->status, RC_NpuFailed);
            return nullptr;
        }
        args->inFlight->fetch_sub(1);
        uint32_t ret = net->WriteFinishedPatch(patch, timer, kFn);
        if (ret != RC_OK) {
            SetFrameFailure(args->status, ret);
            VLOGE_FN(kTag, kFn, "PostProcessPatch return error, ret = %d", static_cast<int>(ret));
            return nullptr;
        }
        signal.PushIdlePatchQueue(patch);
    }
    return nullptr;
}

}  // namespace PLQ
