// Time tags for dump names, and the pipeline's wall-clock cost lines.
#pragma once

#include <sys/time.h>

#include <string>

namespace PLQ {

// "year_month_day_hour_minute_second_<steady nanoseconds>", plain decimals.
std::string MakeTimeTag();

// Wall-clock stopwatch of one pipeline stage; Log() prints
// "[VARELOALGO_TIME]===<label>=== cost: <ms> ms" at level I (not governed by the time switch).
class CostClock {
  public:
    CostClock() { gettimeofday(&start_, nullptr); }
    void Restart() { gettimeofday(&start_, nullptr); }
    float ElapsedMs() const;
    void Log(const char* tag, const char* function, int line, const char* label) const;

  private:
    struct timeval start_;
};

}  // namespace PLQ

#define VARELO_LOG_COST(clock, tag, label) (clock).Log(tag, __func__, __LINE__, label)
