// The pipeline's two one-second limits.
#pragma once

#include <cstdint>

namespace PLQ {

// How long a pipeline thread waits for a patch record or a finished patch (CheckSemStatus),
// from a wall-clock deadline. The library enforces it itself: on the phone and on the host.
constexpr int32_t kSemTimeoutMs = 1000;

// The limit handed to NNModelRun for one run of the model. The phone's NN adapter enforces
// it; the host stand-in (host/nnadapter) records it but lets every run finish, so on the host
// a slow run is caught only by kSemTimeoutMs of the thread waiting for it.
constexpr uint32_t kRunTimeoutMs = 1000;

}  // namespace PLQ
