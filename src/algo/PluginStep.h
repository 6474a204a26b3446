// One timed and traced step of a plug-in: the trace section opens before the timer starts;
// Done() stops the timer and then closes the section. A step left without Done() (a
// failure path) closes its section when it goes out of scope and logs no time.
#pragma once

#include "util/ScopedTimer.h"
#include "util/Trace.h"

namespace PLQ {

class PluginStep {
  public:
    PluginStep(const char* tag, const char* label) : section_(label), timer_(tag, TIMER_UNIT_MS) {
        timer_.Start(label);
    }
    void Done() {
        timer_.Stop();
        section_.End();
    }
    PluginStep(const PluginStep&) = delete;
    PluginStep& operator=(const PluginStep&) = delete;

  private:
    TraceSection section_;
    ScopedTimer timer_;
};

}  // namespace PLQ
