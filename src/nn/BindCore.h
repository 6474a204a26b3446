// CPU affinity of pipeline threads, by mode:
//   0: CPUs 0-7   1: CPU 7   2: CPUs 3-7   3: CPUs 3-6   4: CPUs 0-2   other: none
#pragma once

#include <cstdint>

namespace PLQ {

// The affinity mask of a mode (0 for a mode outside the table).
uint32_t BindCoreMask(int32_t mode);

// Binds the calling thread to the mode's CPUs; false (and a log line) when the system
// refuses, which an empty mask always makes it do.
bool ThreadBindCore(int32_t mode);

}  // namespace PLQ
