// The images of a run and the files each one writes. One input file is a single run whose
// output options name files; several inputs or a directory make a batch, in which -o,
// --raw-output and --compare name directories (made when missing) and --reference names a
// directory holding a reference of the same name (or the same stem) for each input.
#pragma once

#include <string>
#include <vector>

#include "ImageResult.h"
#include "Options.h"

namespace varelo_tool {

struct RunPlan {
    bool batch = false;
    std::vector<ImageJob> jobs;
    std::vector<std::string> directories;  // output directories to make before the run
    std::vector<std::string> warnings;     // what the run goes on without (a missing reference)
};

// `sample`: the input when none is given. False with a one-line reason in `error`: among
// others when two of the run's files are one (an output over an input or a reference, two
// outputs into one file). In a batch each input's reference is looked up here; a missing one
// is a warning and the input runs without it.
bool PlanRun(const Options& options, const std::string& sample, RunPlan& plan, std::string& error);

// "<input stem>_<algo>.png" beside the input, or in the current directory when the input's
// directory is not writable.
std::string DefaultOutputPath(Algo algo, const std::string& input);

}  // namespace varelo_tool
