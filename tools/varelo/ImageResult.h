// What one image of a run produced: its files, frame sizes, times, figures and result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"
#include "Metrics.h"

namespace varelo_tool {

// The files of one image: what is read and what is written (empty: not asked for).
struct ImageJob {
    std::string input;
    std::string output;
    std::string rawOutput;
    std::string compare;
    std::string reference;
};

struct ImageResult {
    ImageJob job;
    bool ok = false;
    bool written = false;  // the output PNG was written
    std::string error;     // the one-line reason when not ok
    bool libraryCalled = false;
    uint32_t resultCode = 0;  // the library's code, when it was called
    bool haveFrames = false;  // the frame geometries below are known
    FrameGeometry in;         // the frames the library got and gave
    FrameGeometry out;
    bool padded = false;       // the image was padded into `in`; the result is cropped from `out`
    uint32_t resultWidth = 0;  // the picture written
    uint32_t resultHeight = 0;
    std::vector<std::string> notes;  // warnings about the image that did not fail it
    std::vector<double> frameMs;
    double initMs = -1;  // AlgoInit's time when this image needed a new handle, else -1
    bool haveQuality = false;
    Quality quality;   // the output against the reference
    Quality baseline;  // the plain baseline against the reference
};

// Means over the measured images of a batch. An infinite PSNR (an exact match) or a missing
// SSIM is left out of its mean; NaN when nothing is left.
struct QualityMeans {
    int measured = 0;
    Quality output;
    Quality baseline;
};
QualityMeans MeanQuality(const std::vector<ImageResult>& results);

// "input" or "bicubic 2x": what the baseline figures measure.
inline const char* BaselineName(bool upscaled) {
    return upscaled ? "bicubic 2x" : "input";
}

}  // namespace varelo_tool
