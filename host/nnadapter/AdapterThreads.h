// Process-wide OpenCV settings of the adapter, applied once when the first manager is made.
#pragma once

namespace nnhost {

// The networks' worker count (OpenCV's and XNNPACK's): the environment variable
// VARELO_NN_THREADS (1..64) or, unset or invalid, every CPU the process may run on (its
// affinity mask), at most 64. Every frame is a series of network runs, so the network's
// speed is the pipeline's; the variable gives the camera pipeline's other work its share.
// A ThreadSanitizer build defaults to 1 (OpenCV's TBB workers are not instrumented).
// Also silences OpenCV's own log (the adapter logs every failure itself) unless
// OPENCV_LOG_LEVEL asks for it.
void ApplyProcessSettings();

int DefaultThreadCount(unsigned usableCpus);

// The worker count ApplyProcessSettings chose (applying the settings first).
int NetworkThreads();

}  // namespace nnhost
