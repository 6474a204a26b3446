// The command line of `varelo`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VareloAlgoInterface.h"

namespace varelo_tool {

// The library's algorithm types (AlgoInitParam.algoType).
enum class Algo { kText = ALGO_TYPE_TEXT_SR, kRgb = ALGO_TYPE_RGB_SR, kMoire = ALGO_TYPE_DEMOIRE };

// Frame layouts of the camera buffer handed to the library; the values are the library's
// format codes. 8-bit RGB is the library's code 0, which no algorithm runs: the command line
// does not offer it.
enum class FrameFormat : uint32_t { kRgb8 = 0, kRgb16 = 3, kNv21 = 4, kNv12 = 5 };

enum class TeleMode { kQuad = 1, kRemosaic = 2 };

// How --compare shows input and output: next to each other, or the left half of the input
// beside the right half of the output in one picture of the output's size.
enum class CompareView { kSideBySide, kSplit };

struct Options {
    // Images, raw frames or directories of them; empty: the bundled sample. More than one,
    // or a directory, makes a batch, in which the output options below name directories.
    std::vector<std::string> inputs;
    std::string output;     // PNG or JPEG by extension, "-" standard output; empty:
                            // "<input stem>_<algo>.png" beside the input
    std::string rawOutput;  // the raw output frame, written only when asked for
    std::string compare;    // the before/after picture
    CompareView compareView = CompareView::kSideBySide;
    std::string reference;  // the image the output is measured against
    std::string json;       // per-image results for scripts
    Algo algo = Algo::kText;
    FrameFormat format = FrameFormat::kNv12;
    bool formatGiven = false;
    TeleMode mode = TeleMode::kQuad;
    bool modeGiven = false;
    bool quant = false;   // run the algorithm's 8-bit model
    bool strict = false;  // refuse frames the library cannot take instead of padding them
    int jpegQuality = 90;
    bool qualityGiven = false;
    int threads = 0;  // network threads; 0: the adapter's default (all usable CPUs)
    int frames = 1;
    uint32_t rawWidth = 0;  // non-zero: the input is a raw frame of this size
    uint32_t rawHeight = 0;
    std::string traceFile;
    std::string dumpDir;
    std::string configDir;
    std::string modelDir;
    std::string libPath;
    int verbosity = 0;  // -1 quiet, 0 warnings, 1 info, 2 debug
    bool help = false;
    bool version = false;
};

// Parses argv. On failure returns false with a one-line reason in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text; `usableCpus` is what a run without --threads uses.
std::string UsageText(int usableCpus);

const char* AlgoName(Algo algo);          // "text", "rgb", "moire"
const char* AlgoTitle(Algo algo);         // "text super-resolution", ...
const char* FormatName(FrameFormat fmt);  // "nv12", ...
const char* ModeName(TeleMode mode);      // "quad", "remosaic"

// The frame formats each algorithm runs: text and moire take 4:2:0 frames only, RGB
// super-resolution 4:2:0 and 16-bit RGB. False with a sentence naming them in `error`.
bool CheckAlgoFormat(Algo algo, FrameFormat format, std::string& error);

// Parses "640x480" (both at least 1). False on anything else.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);

// A raw frame's format from its file name extension (".nv12", ".nv21", ".rgb16"); false when
// the extension names none.
bool FormatFromExtension(const std::string& path, FrameFormat& format);
// The extension a raw frame of the format is named with: "nv12", "nv21", "rgb16".
const char* FormatExtension(FrameFormat format);

}  // namespace varelo_tool
