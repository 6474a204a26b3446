// The pipeline's hand-over between the producer, the NPU threads and the post-processing
// thread: three queues of patch records, each with its own mutex, and three semaphores.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <mutex>
#include <queue>

#include "nn/NetPatchParam.h"

namespace PLQ {

// Waits on `sem` for at most kSemTimeoutMs (nn/TimeLimits.h), to a wall-clock deadline. 0 on
// success; RC_Error on time-out or error, with a log line giving the semaphore's value.
uint32_t CheckSemStatus(sem_t* sem);

class ThreadSignal {
  public:
    ThreadSignal() = default;
    ~ThreadSignal();
    ThreadSignal(const ThreadSignal&) = delete;
    ThreadSignal& operator=(const ThreadSignal&) = delete;

    // Empties the input and output queues and creates the three semaphores at 0. Runs before
    // any pipeline thread exists; the idle queue is left alone.
    uint32_t Initialize();

    void PushInputNpuParamQueue(NetPatchParam* patch);
    void PushIdlePatchQueue(NetPatchParam* patch);
    // An idle record, or null when none came within one second.
    NetPatchParam* PopIdlePatchQueue();
    // Appends a finished patch and posts npuSemOut (after the unlock).
    void PushNetWorkOutputQueue(NetPatchParam* patch);
    // After a post of npuSemIn or npuSemOut: the front record, null when the queue is empty;
    // `size` gets the queue's size before the pop.
    NetPatchParam* PopInputNpuParamQueue(int32_t* size);
    NetPatchParam* PopNetWorkOutputQueue(int32_t* size);
    // Discards what waits for the NPU and posts npuSemIn `wakes` times: each NPU thread woken
    // so finds the queue empty and stops.
    void StopInputNpuParamQueue(int32_t wakes);

    sem_t npuSemIn;   // one post per patch queued for the NPU, one per NPU thread at shutdown
    sem_t npuSemOut;  // one post per patch the NPU finished, successfully or not
    sem_t idleSem;    // one post per record placed in the idle queue
    std::queue<NetPatchParam*> inputNpuParamQueue;
    std::mutex inputNpuParamMutex;
    std::queue<NetPatchParam*> netWorkOutputQueue;
    std::mutex netWorkOutputMutex;
    std::queue<NetPatchParam*> idlePatchQueue;
    std::mutex idlePatchMutex;

  private:
    void DestroySemaphores();
    bool npuSemInReady_ = false;
    bool npuSemOutReady_ = false;
    bool idleSemReady_ = false;
};

}  // namespace PLQ
