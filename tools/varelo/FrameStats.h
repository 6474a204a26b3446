// Per-frame times of a run.
#pragma once

#include <vector>

namespace varelo_tool {

struct TimeSummary {
    double median = 0;
    double min = 0;
    double max = 0;
};

// Median (mean of the middle two for an even count), minimum and maximum; zeros when empty.
TimeSummary Summarize(std::vector<double> millis);

}  // namespace varelo_tool
