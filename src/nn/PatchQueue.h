// The pipeline's hand-over between two stages: a first-in first-out queue of patch records
// under its own mutex, and a counting semaphore the taking stage waits on (one post per record
// pushed, one per waiter woken at closing). The queue holds pointers and owns no record.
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

class PatchQueue {
  public:
    // When a push posts the semaphore: while it still holds the mutex, or once it has let it go.
    enum class Post { UnderLock, AfterUnlock };

    // What a pop took: the front record (null when the queue was empty, closed or the wait
    // failed), the queue's size before the pop, and the wait's result: 0, else CheckSemStatus's
    // code (TimedPop) or sem_wait's (Pop).
    struct Taken {
        NetPatchParam* patch = nullptr;
        int32_t size = 0;
        uint32_t wait = 0;
    };

    explicit PatchQueue(Post post) : post_(post) {}
    ~PatchQueue();
    PatchQueue(const PatchQueue&) = delete;
    PatchQueue& operator=(const PatchQueue&) = delete;

    // Creates the semaphore (again) at 0 and opens the queue; `discard` drops the records still
    // queued first. RC_Error when the semaphore cannot be created. Runs while no stage uses it.
    uint32_t Open(bool discard);
    // Appends `patch` and posts once. A closed queue drops it (its stage has stopped taking).
    void Push(NetPatchParam* patch);
    // Waits at most kSemTimeoutMs for a post, then takes the front record.
    Taken TimedPop();
    // Waits for a post without a time limit, then takes the front record.
    Taken Pop();
    // Drops what waits, closes the queue and posts `wakes` times: each waiter so woken (and
    // every later pop, without waiting) takes nothing until the queue is opened again.
    void Close(int32_t wakes);
    // Drops what waits, for a queue no stage uses any more.
    void Clear();

    // The semaphore, for the pipeline's log lines.
    const sem_t* Semaphore() const { return &sem_; }

  private:
    Taken TakeFront(uint32_t wait);

    const Post post_;
    sem_t sem_;
    bool semReady_ = false;
    std::mutex mutex_;
    std::queue<NetPatchParam*> records_;
    bool closed_ = false;
};

}  // namespace PLQ
