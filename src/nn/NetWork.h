// The object a plug-in runs its network through, once per image: engines and model, the ten
// tensors and five patch records, the region list, and the three-thread pipeline that
// pre-processes, runs and post-processes every patch.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <queue>
#include <string>

#include "nn/NPUEngine.h"
#include "nn/NetInitParam.h"
#include "nn/NetPatchParam.h"
#include "nn/ThreadSignal.h"

namespace PLQ {

// One NPU thread of a run: its handle and whether it was started.
class ScopedTimer;

struct NpuThreadSlot {
    pthread_t tid;
    bool started = false;
};

class NetWork {
  public:
    NetWork();
    virtual ~NetWork();
    NetWork(const NetWork&) = delete;
    NetWork& operator=(const NetWork&) = delete;

    // Once per object: checks the job, creates the engines, tensors and records, loads the
    // model and builds the region list. Nothing of `initParam` is kept.
    uint32_t InitVareloNets(const uint32_t* taskNum, const NetInitParam* initParam);
    // Once per object, after a successful InitVareloNets: the whole frame. Every thread it
    // starts is joined before it returns.
    uint32_t RunVareloNets();

    // The stages, for the pipeline and for tests that drive them one by one.
    uint32_t InitNetPatchParam(const NetInitParam* initParam);
    void InitSegmentList();
    uint32_t PreProcessBatchRun(NetPatchParam* patch);
    uint32_t PostProcessPatch(NetPatchParam* patch);
    uint32_t InitThreadForNpu(NpuThreadSlot* threads, int32_t count, int32_t* startErr);
    uint32_t UninitThreadForNpu(NpuThreadSlot* threads, int32_t count, int32_t startErr);

    // The step of both post-processing loops (the thread's and the final drain), after a post
    // of npuSemOut: writes the patch an NPU thread finished, timed and traced as
    // "__PostProcess"; `function` names the loop in the cost line. PostProcessPatch's code.
    uint32_t WriteFinishedPatch(NetPatchParam* patch, ScopedTimer& timer, const char* function);

    // True while regions wait in the list (safe to ask from any pipeline thread).
    bool RegionsLeft() const { return regionsLeft_.load() != 0; }
    // True when an engine's NPU thread has marked a failure.
    bool AnyEngineFailed() const;

    int32_t batchCount = 1;
    int32_t npuTaskNum = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t dstStride = 0;
    NetPatchParam netPatchParams[kPatchRecordCount];
    int32_t patchCount = kPatchRecordCount;
    NPUEngine* mNpuHandle = nullptr;
    std::queue<PatchRegion> regionList;
    ThreadSignal signal;

  private:
    void SyncRegionCount() { regionsLeft_.store(regionList.size()); }
    void StopNpuThreads(NpuThreadSlot* threads, int32_t count);
    // The steps of RunVareloNets: the producer's loop over the regions (false when it stopped
    // on a failure of its own), and the drain of the patches still in flight after the
    // post-processing thread has ended.
    bool ProducePatches(std::atomic<int32_t>& inFlight, std::atomic<uint32_t>& status);
    void DrainInFlight(int32_t inFlight, std::atomic<uint32_t>& status);

    // The list's size as the post-processing thread sees it; the producer alone pops.
    std::atomic<size_t> regionsLeft_{0};
    // The model's directory and file name, kept for the records' name pointers so that they
    // stay valid for the object's whole life and not only during InitVareloNets.
    std::string modelPath_;
    std::string modelName_;
};

}  // namespace PLQ
