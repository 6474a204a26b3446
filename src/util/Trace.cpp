/*
 * Opens and closes system trace sections when both the systrace switch and the camera tag are on.
 */
#include "util/Trace.h"

#include <cutils/trace.h>

#include "util/DebugSwitches.h"

namespace PLQ {

namespace {

bool CameraTraceEnabled() {
    // atrace_setup() fills in the enabled tags, so it has to run before they are read.
    if (!atrace_is_ready.load(std::memory_order_acquire)) {
        atrace_setup();
    }
    return (atrace_enabled_tags & ATRACE_TAG_CAMERA) != 0;
}

}  // namespace

void TraceBegin(const char* label) {
    if (GetDebugSwitches().systrace && CameraTraceEnabled()) {
        atrace_begin_body(label);
    }
}

void TraceEnd() {
    if (GetDebugSwitches().systrace && CameraTraceEnabled()) {
        atrace_end_body();
    }
}

}  // namespace PLQ
