/*
 * Measures the time between Start() and Stop() on the steady clock and logs it in the timer's
 * unit. Both calls check the time switch themselves, and a set switch makes them return before
 * touching the clock or the label.
 */
#include "util/ScopedTimer.h"

#include <chrono>

#include "util/DebugSwitches.h"
#include "util/Log.h"

namespace PLQ {

namespace {

bool TimingActive() {
    return !GetDebugSwitches().time;
}

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int64_t ElapsedInUnit(int64_t nanoseconds, int32_t unit) {
    static const int64_t kDivisors[] = {1000000000LL, 1000000LL, 1000LL, 1LL};
    // For 2,500,000 ns, unit 1 gives 2 (ms); a unit outside 0 to 3 leaves nanoseconds, printed
    // with an empty suffix.
    return (unit >= 0 && unit <= 3) ? nanoseconds / kDivisors[unit] : nanoseconds;
}

const char* UnitSuffix(int32_t unit) {
    static const char* const kSuffixes[] = {"s", "ms", "us", "ns"};
    return (unit >= 0 && unit <= 3) ? kSuffixes[unit] : "";
}

ScopedTimer::ScopedTimer(const char* tag, int32_t unit) : name(std::string(tag) + ".Timer"), unit(unit) {}

void ScopedTimer::Start(const char* stepLabel) {
    if (!TimingActive()) {
        return;
    }
    label = stepLabel;
    start = SteadyNanos();
}

void ScopedTimer::Stop() {
    if (!TimingActive()) {
        return;
    }
    end = SteadyNanos();
    LogInfo(name.c_str(), "[Time] %-40s: %lld %s", label.c_str(),
            static_cast<long long>(ElapsedInUnit(end - start, unit)), UnitSuffix(unit));
}

}  // namespace PLQ
