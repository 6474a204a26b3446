/*
 * Builds name tags from local time plus a steady-clock count, and measures stage costs from the
 * time of day. The count tells apart tags made within the same second.
 */
#include "util/TimeTag.h"

#include <chrono>
#include <cstdint>
#include <ctime>

#include "util/Log.h"

namespace PLQ {

std::string MakeTimeTag() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    int64_t steady = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    std::string tag;
    tag.reserve(48);
    for (int v :
         {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec}) {
        // Fields are not zero-padded: 5 March gives "3_5_".
        tag += std::to_string(v);
        tag += '_';
    }
    tag += std::to_string(steady);
    return tag;
}

float CostClock::ElapsedMs() const {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The microsecond part may be negative: from 1 s 900000 us to 3 s 100000 us is 2000000 -
    // 800000 = 1200000 us, or 1200 ms.
    int64_t us =
        (static_cast<int64_t>(now.tv_sec) - start_.tv_sec) * 1000000 + (now.tv_usec - start_.tv_usec);
    return static_cast<float>(us) / 1000.0f;
}

void CostClock::Log(const char* tag, const char* function, int line, const char* label) const {
    LogInfo(tag, "[%-13.13s, %3d] [VARELOALGO_TIME]===%-35s=== cost: %lf ms\n", function, line, label,
            static_cast<double>(ElapsedMs()));
}

}  // namespace PLQ
