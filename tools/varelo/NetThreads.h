// How many threads the network adapter runs a run's patches on. The adapter reads
// VARELO_NN_THREADS (1..64) and otherwise takes every CPU the process may run on.
#pragma once

#include <string>

#include "Options.h"

namespace varelo_tool {

// CPUs in this process's affinity mask (what `taskset` leaves it), at least 1.
int UsableCpus();

struct NetThreads {
    int count = 1;
    std::string source;  // "--threads", "VARELO_NN_THREADS" or "all usable CPUs"
};

// --threads, else a valid VARELO_NN_THREADS from the environment, else the usable CPUs.
NetThreads NetThreadsOf(const Options& options);

}  // namespace varelo_tool
