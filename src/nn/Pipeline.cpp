// One frame through the three-stage pipeline: the calling thread pre-processes, one thread
// per engine runs the model, one thread post-processes; five records cycle between them.
// At the end the caller writes the patches still in flight itself and joins every thread.
#include <new>

#include "nn/NetWork.h"
#include "nn/NpuThread.h"
#include "nn/ThreadStart.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/ScopedTimer.h"
#include "util/TimeTag.h"
#include "util/Trace.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";
// The steps of a run log under the run's name, as when they were one function.
constexpr const char* kRun = "RunVareloNets";

}  // namespace

uint32_t NetWork::InitThreadForNpu(NpuThreadSlot* threads, int32_t count, int32_t* startErr) {
    uint32_t ret = signal.Initialize();
    if (ret != RC_OK) {
        VLOGE(kTag, "signal.Initialize fail.");
        return ret;
    }
    for (int32_t i = 0; i < count; ++i) {
        *startErr = PipelineThreadCreate()(&threads[i].tid, nullptr, ThreadForCallingNPU, &mNpuHandle[i]);
        threads[i].started = *startErr == 0;
        if (*startErr != 0) {
            VLOGE(kTag, "NPU Thread creat failed failed");  // the line as log readers know it
            ret = RC_Error;
        }
    }
    for (NetPatchParam& patch : netPatchParams) {
        signal.PushIdlePatchQueue(&patch);
    }
    return ret;
}

uint32_t NetWork::UninitThreadForNpu(NpuThreadSlot* threads, int32_t count, int32_t startErr) {
    signal.inputNpuParamQueue.Close(npuTaskNum);
    uint32_t ret = RC_OK;
    if (threads == nullptr || startErr != 0) {
        return ret;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (threads[i].started) {
            threads[i].started = false;
            if (pthread_join(threads[i].tid, nullptr) != 0) {
                VLOGE(kTag, "NPU Thread join failed");
                ret = RC_Error;
            }
        }
    }
    return ret;
}

// After a failed start: the threads that did start wait for patches that will never come;
// wake each once with an empty queue so that it stops, and join it.
void NetWork::StopNpuThreads(NpuThreadSlot* threads, int32_t count) {
    int32_t started = 0;
    for (int32_t i = 0; i < count; ++i) {
        started += threads[i].started ? 1 : 0;
    }
    signal.inputNpuParamQueue.Close(started);
    for (int32_t i = 0; i < count; ++i) {
        if (threads[i].started) {
            threads[i].started = false;
            pthread_join(threads[i].tid, nullptr);
        }
    }
}

uint32_t NetWork::WriteFinishedPatch(NetPatchParam* patch, ScopedTimer& timer, const char* function) {
    TraceSection section("__PostProcess");
    timer.Start("__PostProcess");
    CostClock clock;
    uint32_t ret = PostProcessPatch(patch);
    clock.Log(kTag, function, __LINE__, "__PostProcess");
    if (ret == RC_OK) {
        timer.Stop();
    }
    return ret;
}

// Pre-processes one region after another into an idle record and queues it for the NPU,
// until the list is empty or the frame has failed.
bool NetWork::ProducePatches(std::atomic<int32_t>& inFlight, std::atomic<uint32_t>& status) {
    // Timers are made once per run: each holds its tag as a string, and the per-patch path
    // allocates nothing.
    ScopedTimer idleTimer(kTag, TIMER_UNIT_MS);
    while (!regionList.empty() && status.load() == 0) {
        VLOGI_FN(kTag, kRun, "start this->regionList %d", static_cast<int>(regionList.size()));
        TraceSection idleSection("_CPU_IDLE_TIME");
        idleTimer.Start("_CPU_IDLE_TIME");
        NetPatchParam* patch = signal.PopIdlePatchQueue();
        if (patch == nullptr) {
            status.store(RC_NpuFailed);
            VLOGE_FN(kTag, kRun, "Get idle patch fail.");
            return false;
        }
        idleTimer.Stop();
        idleSection.End();
        CostClock clock;
        uint32_t preRet = PreProcessBatchRun(patch);
        clock.Log(kTag, kRun, __LINE__, "__PreProcess");
        if (preRet != RC_OK) {
            status.store(preRet);
            VLOGE_FN(kTag, kRun, "func PreparePatch return error, ret = %d", static_cast<int>(preRet));
            return false;
        }
        signal.PushInputNpuParamQueue(patch);
        inFlight.fetch_add(1);
    }
    return true;
}

// The post-processing thread stops once the last region is taken: the caller writes the
// `inFlight` patches still on their way through the NPU.
void NetWork::DrainInFlight(int32_t inFlight, std::atomic<uint32_t>& status) {
    ScopedTimer postTimer(kTag, TIMER_UNIT_MS);
    for (int32_t i = 0; i < inFlight; ++i) {
        const PatchQueue::Taken taken = signal.netWorkOutputQueue.TimedPop();
        if (taken.wait != 0 || AnyEngineFailed()) {
            VLOGE_FN(kTag, kRun, "network thread run error retSem = %d", static_cast<int>(taken.wait));
            status.store(RC_NpuFailed);
            return;
        }
        NetPatchParam* patch = taken.patch;
        if (patch == nullptr) {
            VLOGE_FN(kTag, kRun, "output patch missing");
            status.store(RC_NpuFailed);  // a patch posted as done is lost
            return;
        }
        uint32_t postRet = WriteFinishedPatch(patch, postTimer, kRun);
        if (postRet != RC_OK) {
            status.store(postRet);
            VLOGE_FN(kTag, kRun, "PostProcessPatch return error, ret = %d", static_cast<int>(postRet));
            return;
        }
    }
}

uint32_t NetWork::RunVareloNets() {
    VLOGI(kTag, "Enter func %s", "RunVareloNets");
    std::atomic<int32_t> inFlight{0};
    std::atomic<uint32_t> status{0};
    SyncRegionCount();

    NpuThreadSlot* threads = new (std::nothrow) NpuThreadSlot[npuTaskNum];
    if (threads == nullptr) {
        VLOGE(kTag, "Malloc for npuThread failed!");
        return RC_AllocFailed;
    }
    int32_t startErr = -1;
    uint32_t ret = InitThreadForNpu(threads, npuTaskNum, &startErr);
    if (ret != RC_OK) {
        VLOGE(kTag, "InitThreadSignal return error, ret = %d", static_cast<int>(ret));
        StopNpuThreads(threads, npuTaskNum);
        delete[] threads;
        return ret;
    }

    PostProcessArgs args{&inFlight, &status, this};
    pthread_t postProcessTid;
    bool postRunning = PipelineThreadCreate()(&postProcessTid, nullptr, PostProcessThread, &args) == 0;
    if (!postRunning) {
        VLOGE(kTag, "pthread_create for post process fail.");
        status.store(RC_Error);
    } else if (!ProducePatches(inFlight, status)) {
        // Nothing more is written: wake the post-processing thread should it wait for a
        // patch that will not come.
        signal.netWorkOutputQueue.Close(1);
    } else {
        pthread_join(postProcessTid, nullptr);
        postRunning = false;
        VLOGI(kTag, "not release buff num :%d", inFlight.load());
        DrainInFlight(inFlight.load(), status);
    }

    ret = UninitThreadForNpu(threads, npuTaskNum, startErr);
    if (ret != RC_OK) {
        VLOGE(kTag, "UnInitThreadForNpu return error, ret = %d", static_cast<int>(ret));
    }
    if (postRunning) {
        VLOGE(kTag, "wait postProcessTid");
        pthread_join(postProcessTid, nullptr);
        VLOGE(kTag, "postProcessTid finish");
    }
    delete[] threads;
    return status.load() != 0 ? status.load() : ret;
}

}  // namespace PLQ
