// The system trace of libcutils, as the library calls it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
using atrace_atomic_bool = std::atomic<bool>;
extern "C" {
#else
#include <stdatomic.h>
typedef atomic_bool atrace_atomic_bool;
#endif

#define ATRACE_TAG_CAMERA (1 << 10)

// True once atrace_setup() has run.
extern atrace_atomic_bool atrace_is_ready;
// Bit set of the trace tags that are enabled; valid once atrace_is_ready is true.
extern uint64_t atrace_enabled_tags;

void atrace_setup(void);
void atrace_begin_body(const char* name);
void atrace_end_body(void);

#ifdef __cplusplus
}
#endif
