// The environment the library reads: its log filter, and the properties (environment
// variables on this host) of the trace, the dumps and the OpenCL program. The library reads
// them when it first needs them, so they are set before it is loaded.
#pragma once

#include <string>

#include "DataPaths.h"
#include "Options.h"

namespace varelo_tool {

// False with a reason in `error` when the dump directory cannot be made.
bool PrepareEnvironment(const Options& options, const DataPaths& paths, std::string& error);

}  // namespace varelo_tool
