/*
 * Hands patch records from one stage to the next, with the mutex guarding the records and the
 * closed flag while the semaphore does the waiting. A pop checks the flag, waits with the mutex
 * free so that a push can get in, then takes the front record under the mutex. Dropping records
 * leaves their posts in the count, so a wake-up does not promise a record. Open has to run first,
 * since it creates the semaphore.
 */
#include "nn/PatchQueue.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "nn/TimeLimits.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "NPUEngine";

}  // namespace

uint32_t CheckSemStatus(sem_t* sem) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct timespec deadline;
    // Carries whole seconds over, because sem_timedwait rejects a tv_nsec of a second or more:
    // 900000 µs plus a 200 ms limit gives one extra second and 100000000 ns.
    long usec = now.tv_usec + kSemTimeoutMs * 1000L;
    deadline.tv_sec = now.tv_sec + usec / 1000000L;
    deadline.tv_nsec = (usec % 1000000L) * 1000L;
    int ret;
    // A signal only restarts the wait; the deadline is absolute, so retries do not lengthen it.
    do {
        ret = sem_timedwait(sem, &deadline);
    } while (ret != 0 && errno == EINTR);
    if (ret != 0) {
        int value = 0;
        sem_getvalue(sem, &value);
        VLOGE(kTag, "sem_timedwait error, timeout:%d ms, pthread will return, semvalue = %d\n", kSemTimeoutMs,
              value);
        return RC_Error;
    }
    return RC_OK;
}

PatchQueue::~PatchQueue() {
    if (semReady_) {
        sem_destroy(&sem_);
    }
}

uint32_t PatchQueue::Open(bool discard) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (discard) {
        std::queue<NetPatchParam*>().swap(records_);
    }
    closed_ = false;
    if (semReady_) {
        sem_destroy(&sem_);
    }
    semReady_ = sem_init(&sem_, 0, 0) == 0;
    return semReady_ ? RC_OK : RC_Error;
}

void PatchQueue::Push(NetPatchParam* patch) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return;
        }
        records_.push(patch);
        // Posting before the unlock keeps Close from slipping in between the record and its post.
        if (post_ == Post::UnderLock) {
            sem_post(&sem_);
            return;
        }
    }
    sem_post(&sem_);
}

PatchQueue::Taken PatchQueue::TimedPop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return {};
        }
    }
    const uint32_t wait = CheckSemStatus(&sem_);
    return TakeFront(wait);
}

PatchQueue::Taken PatchQueue::Pop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return {};
        }
    }
    int ret;
    do {
        ret = sem_wait(&sem_);
    } while (ret != 0 && errno == EINTR);
    // A failed sem_wait returns -1, which stays non-zero as unsigned, so TakeFront takes nothing.
    return TakeFront(static_cast<uint32_t>(ret));
}

PatchQueue::Taken PatchQueue::TakeFront(uint32_t wait) {
    Taken taken;
    taken.wait = wait;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.size = static_cast<int32_t>(records_.size());
    // The flag is tested again because Close may have run during the wait.
    if (wait != 0 || closed_ || records_.empty()) {
        return taken;
    }
    taken.patch = records_.front();
    records_.pop();
    return taken;
}

void PatchQueue::Close(int32_t wakes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::queue<NetPatchParam*>().swap(records_);
        // Set before the posts, so that a woken waiter already finds the queue closed.
        closed_ = true;
    }
    for (int32_t i = 0; i < wakes; ++i) {
        sem_post(&sem_);
    }
}

void PatchQueue::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::queue<NetPatchParam*>().swap(records_);
}

}  // namespace PLQ
