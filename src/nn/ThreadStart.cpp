/*
 * Returns a reference, so assigning to it changes later thread starts.
 */
#include "nn/ThreadStart.h"

namespace PLQ {

ThreadCreateFn& PipelineThreadCreate() {
    static ThreadCreateFn create = &pthread_create;
    return create;
}

}  // namespace PLQ
