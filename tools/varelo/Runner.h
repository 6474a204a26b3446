// One run of the tool: environment, input, library, frames, output and summary.
#pragma once

#include "Options.h"

namespace varelo_tool {

// Exit status: 0 success, 1 failure (a one-line reason on stderr).
int Run(const Options& options);

}  // namespace varelo_tool
