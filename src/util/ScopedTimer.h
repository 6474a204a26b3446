// A labelled step timer: Start() records the steady clock, Stop() logs the elapsed time as
// "[Time] <label>: <n> <unit>". The time switch silences every timer.
#pragma once

#include <cstdint>
#include <string>

namespace PLQ {

enum TimerUnit : int32_t {
    TIMER_UNIT_S = 0,
    TIMER_UNIT_MS = 1,
    TIMER_UNIT_US = 2,
    TIMER_UNIT_NS = 3,
};

class ScopedTimer {
  public:
    ScopedTimer(const char* tag, int32_t unit);
    void Start(const char* label);
    void Stop();

  private:
    std::string name;  // module tag + ".Timer"
    std::string label;
    int64_t start = 0;
    int64_t end = 0;
    int32_t unit;
};

// Elapsed value of `nanoseconds` in `unit`, truncated toward zero, and the unit's suffix.
int64_t ElapsedInUnit(int64_t nanoseconds, int32_t unit);
const char* UnitSuffix(int32_t unit);

}  // namespace PLQ
