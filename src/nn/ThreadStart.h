// The thread-creation call the pipeline uses. It is pthread_create unless a test replaces
// it to see how the pipeline copes with a thread that cannot start.
#pragma once

#include <pthread.h>

namespace PLQ {

using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

ThreadCreateFn& PipelineThreadCreate();

}  // namespace PLQ
