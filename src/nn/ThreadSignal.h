// The pipeline's hand-over between the producer, the NPU threads and the post-processing
// thread: three queues of patch records (nn/PatchQueue.h), each with its own mutex and its
// semaphore: npuSemIn, npuSemOut and idleSem.
#pragma once

#include <semaphore.h>

#include <cstdint>

#include "nn/NetPatchParam.h"
#include "nn/PatchQueue.h"

namespace PLQ {

class ThreadSignal {
  public:
    // Empties the input and output queues and creates the three semaphores at 0. Runs before
    // any pipeline thread exists; the idle queue keeps its records.
    uint32_t Initialize();

    void PushInputNpuParamQueue(NetPatchParam* patch) { inputNpuParamQueue.Push(patch); }
    void PushIdlePatchQueue(NetPatchParam* patch) { idlePatchQueue.Push(patch); }
    // An idle record, or null when none came within one second.
    NetPatchParam* PopIdlePatchQueue();

    // Patches waiting for an NPU thread: one post of npuSemIn per patch, one per NPU thread
    // woken at shutdown, each post made while the mutex is held.
    PatchQueue inputNpuParamQueue{PatchQueue::Post::UnderLock};
    // Patches the NPU has finished, successfully or not: one post of npuSemOut per patch,
    // made after the unlock.
    PatchQueue netWorkOutputQueue{PatchQueue::Post::AfterUnlock};
    // Records free for a new region: one post of idleSem per record, under the mutex.
    PatchQueue idlePatchQueue{PatchQueue::Post::UnderLock};

    // The three semaphores, for the pipeline's log lines.
    const sem_t* npuSemIn() const { return inputNpuParamQueue.Semaphore(); }
    const sem_t* npuSemOut() const { return netWorkOutputQueue.Semaphore(); }
    const sem_t* idleSem() const { return idlePatchQueue.Semaphore(); }
};

}  // namespace PLQ
