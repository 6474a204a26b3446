// The two kinds of pipeline threads besides the caller's.
#pragma once

#include <atomic>
#include <cstdint>

namespace PLQ {

class NetWork;

// Runs the model of its engine (the argument, an NPUEngine*) on every patch queued for the
// NPU, until it finds the input queue empty after a post (shutdown) or a run fails.
void* ThreadForCallingNPU(void* engine);

struct PostProcessArgs {
    std::atomic<int32_t>* inFlight;  // patches queued for the NPU and not yet written
    std::atomic<uint32_t>* status;   // the frame's result, 0 while healthy
    NetWork* net;
};

// Writes finished patches and returns their records to the idle queue while regions are
// left; the argument is a PostProcessArgs*.
void* PostProcessThread(void* args);

// Records a failure in the frame status unless an earlier one is already there.
inline void SetFrameFailure(std::atomic<uint32_t>* status, uint32_t code) {
    uint32_t healthy = 0;
    status->compare_exchange_strong(healthy, code);
}

}  // namespace PLQ
