// --json: the run's per-image figures as one JSON document, for scripts.
#pragma once

#include <string>
#include <vector>

#include "ImageResult.h"
#include "NetThreads.h"
#include "Options.h"
#include "Settings.h"

namespace varelo_tool {

struct RunInfo {
    Algo algo = Algo::kText;
    TeleMode mode = TeleMode::kQuad;
    FrameFormat format = FrameFormat::kNv12;
    int frames = 1;
    NetThreads threads;  // the network threads of the run
    bool haveModel = false;
    ModelInfo model;
    std::string library;
    std::string version;
    int inits = 0;  // handles made (AlgoInit calls that succeeded)
};

// The document: {"algo", "mode", "format", "frames", "threads", "model", "library", "images": [...],
// "summary": {...}}. Figures that do not exist (no reference, PSNR of identical images) are
// null.
std::string JsonReport(const RunInfo& info, const std::vector<ImageResult>& results);

}  // namespace varelo_tool
