// One run of the tool: environment, input, library, frames, output and summary.
#pragma once

#include "Options.h"

namespace varelo_tool {

// Exit status: 0 success, 1 failure (a one-line reason on stderr).
int Run(const Options& options);

// --version: the tool's version and the library's (GetVersion). 0, or 1 when the library
// cannot be loaded.
int PrintVersion(const Options& options);

}  // namespace varelo_tool
