// Opening an input file that must be a regular file (a settings file, a model file): opened
// without blocking, so that a FIFO or a device without a writer cannot stall the caller, and
// refused when it is anything else.
#pragma once

#include <cstdio>
#include <string>

namespace PLQ {

// The file at `path` opened for binary reading, or null with the reason in `why`: the
// system's message (strerror) when it cannot be opened, "not a regular file (<kind>)" when it
// is a directory, FIFO, socket or device.
FILE* OpenRegularFile(const std::string& path, std::string& why);

}  // namespace PLQ
