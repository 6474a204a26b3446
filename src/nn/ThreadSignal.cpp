#include "nn/ThreadSignal.h"

#include <sys/time.h>

#include <cerrno>
#include <ctime>

#include "nn/TimeLimits.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "NPUEngine";

template <typename Q>
void Discard(Q& queue) {
    Q().swap(queue);
}

NetPatchParam* PopFront(std::queue<NetPatchParam*>& queue, std::mutex& mutex, int32_t* size) {
    std::lock_guard<std::mutex> lock(mutex);
    *size = static_cast<int32_t>(queue.size());
    if (queue.empty()) {
        return nullptr;
    }
    NetPatchParam* patch = queue.front();
    queue.pop();
    return patch;
}

}  // namespace

uint32_t CheckSemStatus(sem_t* sem) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct timespec deadline;
    long usec = now.tv_usec + kSemTimeoutMs * 1000L;
    deadline.tv_sec = now.tv_sec + usec / 1000000L;
    deadline.tv_nsec = (usec % 1000000L) * 1000L;
    int ret;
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

ThreadSignal::~ThreadSignal() {
    DestroySemaphores();
}

void ThreadSignal::DestroySemaphores() {
    if (npuSemInReady_) {
        sem_destroy(&npuSemIn);
    }
    if (npuSemOutReady_) {
        sem_destroy(&npuSemOut);
    }
    if (idleSemReady_) {
        sem_destroy(&idleSem);
    }
    npuSemInReady_ = npuSemOutReady_ = idleSemReady_ = false;
}

uint32_t ThreadSignal::Initialize() {
    Discard(inputNpuParamQueue);
    Discard(netWorkOutputQueue);
    DestroySemaphores();
    npuSemInReady_ = sem_init(&npuSemIn, 0, 0) == 0;
    if (npuSemInReady_) {
        VLOGI(kTag, "&npuSemIn %p", static_cast<void*>(&npuSemIn));
        npuSemOutReady_ = sem_init(&npuSemOut, 0, 0) == 0;
    }
    if (npuSemOutReady_) {
        idleSemReady_ = sem_init(&idleSem, 0, 0) == 0;
    }
    if (!idleSemReady_) {
        VLOGE(kTag, "sem_init initialization failed");
        return RC_Error;
    }
    return RC_OK;
}

void ThreadSignal::PushInputNpuParamQueue(NetPatchParam* patch) {
    std::lock_guard<std::mutex> lock(inputNpuParamMutex);
    inputNpuParamQueue.push(patch);
    sem_post(&npuSemIn);
}

void ThreadSignal::PushIdlePatchQueue(NetPatchParam* patch) {
    std::lock_guard<std::mutex> lock(idlePatchMutex);
    idlePatchQueue.push(patch);
    sem_post(&idleSem);
}

NetPatchParam* ThreadSignal::PopIdlePatchQueue() {
    uint32_t ret = CheckSemStatus(&idleSem);
    if (ret != RC_OK) {
        VLOGE(kTag, "PopIdlePatchQueue retSem:%d error", static_cast<int>(ret));
        return nullptr;
    }
    int32_t size = 0;
    return PopFront(idlePatchQueue, idlePatchMutex, &size);
}

void ThreadSignal::PushNetWorkOutputQueue(NetPatchParam* patch) {
    {
        std::lock_guard<std::mutex> lock(netWorkOutputMutex);
        netWorkOutputQueue.push(patch);
    }
    sem_post(&npuSemOut);
}

NetPatchParam* ThreadSignal::PopInputNpuParamQueue(int32_t* size) {
    return PopFront(inputNpuParamQueue, inputNpuParamMutex, size);
}

NetPatchParam* ThreadSignal::PopNetWorkOutputQueue(int32_t* size) {
    return PopFront(netWorkOutputQueue, netWorkOutputMutex, size);
}

void ThreadSignal::StopInputNpuParamQueue(int32_t wakes) {
    {
        std::lock_guard<std::mutex> lock(inputNpuParamMutex);
        Discard(inputNpuParamQueue);
    }
    for (int32_t i = 0; i < wakes; ++i) {
        sem_post(&npuSemIn);
    }
}

}  // namespace PLQ
