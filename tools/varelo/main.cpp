// varelo: a command-line camera host for libVareloAlgo.
#include <cstdio>
#include <string>

#include "NetThreads.h"
#include "Options.h"
#include "Runner.h"

// Bad options end with status 2, apart from Run's 1 for a failed run. Help is tested before
// version, so it wins when both are set, and neither reaches Run.
int main(int argc, char** argv) {
    varelo_tool::Options options;
    std::string error;
    if (!varelo_tool::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "varelo: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(varelo_tool::UsageText(varelo_tool::UsableCpus()).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        return varelo_tool::PrintVersion(options);
    }
    return varelo_tool::Run(options);
}
