/*
 * Runs one engine on its own thread. It takes patch records from the input queue of the engine's
 * ThreadSignal, runs the model from each record's source tensor into its destination tensor, and
 * pushes the same record to the output queue. The loop ends on a null patch, a failed wait or a
 * failed run. Both failures set the engine's status and also wake the consumer of the output
 * queue, which would otherwise wait for a patch that never comes.
 */
#include "nn/NpuThread.h"

#include "nn/BindCore.h"
#include "nn/NPUEngine.h"
#include "nn/ThreadSignal.h"
#include "util/Log.h"
#include "util/ScopedTimer.h"
#include "util/TimeTag.h"
#include "util/Trace.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "NPUEngine";
constexpr int32_t kNpuCoreMode = 2;  // CPUs 3 to 7

// The next queued patch, or null at shutdown (a post with an empty queue) or on a failed
// wait (then *waitFailed is set).
NetPatchParam* NextPatch(ThreadSignal* signal, ScopedTimer& timer, bool* waitFailed) {
    TraceSection section("NPU_IDLE_TIME");
    timer.Start("NPU_IDLE_TIME");
    VLOGI_FN(kTag, "ThreadForCallingNPU", " &signal->npuSemIn %p",
             static_cast<const void*>(signal->npuSemIn()));
    // A failed wait and a shutdown both return null, so the caller has to test the flag before the
    // pointer.
    const PatchQueue::Taken taken = signal->inputNpuParamQueue.Pop();
    if (taken.wait != 0) {
        VLOGE_FN(kTag, "ThreadForCallingNPU", " SEM_WAIT overtime, sem_ret = %d",
                 static_cast<int>(taken.wait));
        *waitFailed = true;
        return nullptr;
    }
    VLOGI_FN(kTag, "ThreadForCallingNPU", "npu pop inputNpuParamQueue size %d ",
             static_cast<int>(taken.size));
    NetPatchParam* patch = taken.patch;
    if (patch == nullptr) {
        VLOGI_FN(kTag, "ThreadForCallingNPU", "NPU task stop.");
        return nullptr;
    }
    timer.Stop();
    section.End();
    return patch;
}

}  // namespace

void* ThreadForCallingNPU(void* arg) {
    VLOGI(kTag, "Enter %s\n", "ThreadForCallingNPU");
    ThreadBindCore(kNpuCoreMode);
    auto* engine = static_cast<NPUEngine*>(arg);
    // This test comes before the first use of the engine. Without an engine there is no status to
    // set and no queue to wake, so the thread just ends.
    if (engine == nullptr) {
        VLOGE(kTag, "npu thread param pointer is NULL");
        return nullptr;
    }
    ThreadSignal* signal = engine->signal;
    ScopedTimer idleTimer(kTag, TIMER_UNIT_MS);  // one per thread: the per-patch path allocates nothing
    for (;;) {
        bool waitFailed = false;
        NetPatchParam* patch = NextPatch(signal, idleTimer, &waitFailed);
        if (waitFailed) {
            engine->status.store(1);
            // Wakes the stage waiting for this thread's output: it finds the engine failed.
            signal->netWorkOutputQueue.Close(1);
            break;
        }
        if (patch == nullptr) {
            break;
        }
        VLOGI(kTag, "ptrParams->srcNpuTensor %p ptrParams->dstNpuTensor %p",
              static_cast<void*>(patch->srcNpuTensor), static_cast<void*>(patch->dstNpuTensor));
        VLOGI(kTag, "ptrParams->ptrModelName %s", patch->ptrModelName);
        // Started after the wait, so the logged cost covers RunModel and not the idle time.
        CostClock clock;
        uint32_t ret = engine->RunModel(patch->srcNpuTensor, patch->dstNpuTensor);
        if (ret != 0) {
            VLOGE(kTag, "RunModel in func %s return error, ret = %d", "ThreadForCallingNPU",
                  static_cast<int>(ret));
            // The status is stored before the push, so whoever takes this patch from the queue can
            // already see that its run failed.
            engine->status.store(1);
            signal->netWorkOutputQueue.Push(patch);
            break;
        }
        VARELO_LOG_COST(clock, kTag, "__NPU_RUN");
        signal->netWorkOutputQueue.Push(patch);
    }
    VLOGI(kTag, "Exit %s\n", "ThreadForCallingNPU");
    return nullptr;
}

}  // namespace PLQ
