// Process-wide OpenCV settings of the adapter, applied once when the first manager is made.
#pragma once

namespace nnhost {

// OpenCV's worker count: the environment variable VARELO_NN_THREADS (1..64) or, unset or
// invalid, half the hardware threads, at least 1 and at most 4. OpenCV's workers spin
// after each run, so more threads than the camera pipeline leaves idle only slow it down.
// A ThreadSanitizer build defaults to 1 (OpenCV's TBB workers are not instrumented).
// Also silences OpenCV's own log (the adapter logs every failure itself) unless
// OPENCV_LOG_LEVEL asks for it.
void ApplyProcessSettings();

int DefaultThreadCount(unsigned hardwareThreads);

}  // namespace nnhost
