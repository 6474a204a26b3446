/*
 * Settles how many network threads a run gets and records which source decided; a bad environment
 * value is passed over, not reported.
 */
#include "NetThreads.h"

#include <sched.h>

#include <cstdlib>
#include <thread>

namespace varelo_tool {

int UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

NetThreads NetThreadsOf(const Options& o) {
    if (o.threads > 0) {
        return {o.threads, "--threads"};
    }
    if (const char* text = std::getenv("VARELO_NN_THREADS")) {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        // The whole text must be the number: "8x" stops at the 'x' and falls through to the CPU
        // count.
        if (*text != '\0' && *end == '\0' && v >= 1 && v <= 64) {
            return {static_cast<int>(v), "VARELO_NN_THREADS"};
        }
    }
    return {UsableCpus(), "all usable CPUs"};
}

}  // namespace varelo_tool
