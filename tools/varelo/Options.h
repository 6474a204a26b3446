// The command line of `varelo`.
#pragma once

#include <cstdint>
#include <string>

namespace varelo_tool {

enum class Algo { kText = 1, kRgb = 2, kMoire = 3 };

// Frame layouts of the camera buffer handed to the library; the values are the library's
// format codes.
enum class FrameFormat : uint32_t { kRgb8 = 0, kRgb16 = 3, kNv21 = 4, kNv12 = 5 };

enum class TeleMode { kQuad = 1, kRemosaic = 2 };

struct Options {
    std::string input;      // image or raw frame; empty: the bundled sample
    std::string output;     // PNG; empty: "<input stem>_<algo>.png", see DefaultOutputPath
    std::string rawOutput;  // the raw output frame, written only when asked for
    Algo algo = Algo::kText;
    FrameFormat format = FrameFormat::kNv12;
    bool formatGiven = false;
    TeleMode mode = TeleMode::kQuad;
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
};

// Parses argv. On failure returns false with a one-line reason in `error`.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
const char* UsageText();

const char* AlgoName(Algo algo);          // "text", "rgb", "moire"
const char* AlgoTitle(Algo algo);         // "text super-resolution", ...
const char* FormatName(FrameFormat fmt);  // "nv12", ...
const char* ModeName(TeleMode mode);      // "quad", "remosaic"

// Parses "640x480" (both at least 1). False on anything else.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);

// A raw frame's format from its file name extension (".nv12", ".nv21", ".rgb16", ".rgb");
// false when the extension names none.
bool FormatFromExtension(const std::string& path, FrameFormat& format);

}  // namespace varelo_tool
