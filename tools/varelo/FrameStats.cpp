/*
 * Reduces a list of frame times to three figures by sorting its own copy.
 */
#include "FrameStats.h"

#include <algorithm>

namespace varelo_tool {

TimeSummary Summarize(std::vector<double> millis) {
    TimeSummary s;
    if (millis.empty()) {
        return s;
    }
    std::sort(millis.begin(), millis.end());
    size_t n = millis.size();
    s.min = millis.front();
    s.max = millis.back();
    // Four values average indices 1 and 2; five take index 2.
    s.median = n % 2 != 0 ? millis[n / 2] : (millis[n / 2 - 1] + millis[n / 2]) / 2.0;
    return s;
}

}  // namespace varelo_tool
