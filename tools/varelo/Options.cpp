/*
 * Turns the command line into an Options value and holds the names, formats and help text that go
 * with it. ParseOptions walks argv with getopt_long, hands values with a fixed form to small
 * strict parsers and, once all options are in, lets CheckCombinations refuse the ones that do not
 * fit together. A parser returns false for text it does not accept, and ParseOptions turns that
 * into a one-line error quoting the value. The name functions run the other way, from enum to
 * text, and also supply words for the error messages.
 */
#include "Options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace varelo_tool {

namespace {

// Takes a short and a long spelling for each algorithm and compares case-sensitively, so "Text" is
// refused. The output is left as it was when nothing matches, which keeps the default in Options
// intact.
bool ParseAlgo(const char* text, Algo& algo) {
    if (std::strcmp(text, "text") == 0 || std::strcmp(text, "textsr") == 0) {
        algo = Algo::kText;
    } else if (std::strcmp(text, "rgb") == 0 || std::strcmp(text, "rgbsr") == 0) {
        algo = Algo::kRgb;
    } else if (std::strcmp(text, "moire") == 0 || std::strcmp(text, "demoire") == 0) {
        algo = Algo::kMoire;
    } else {
        return false;
    }
    return true;
}

// The table serves both --format and raw file extensions, since FormatFromExtension looks its
// suffix up here too. A name added here therefore also becomes a recognised extension, and the
// lists in the error texts and in CheckAlgoFormat have to follow.
bool ParseFormat(const char* text, FrameFormat& format) {
    static const struct {
        const char* name;
        FrameFormat format;
    } kFormats[] = {
        {"nv12", FrameFormat::kNv12}, {"nv21", FrameFormat::kNv21}, {"rgb16", FrameFormat::kRgb16}};
    for (const auto& f : kFormats) {
        if (std::strcmp(text, f.name) == 0) {
            format = f.format;
            return true;
        }
    }
    return false;
}

bool ParseMode(const char* text, TeleMode& mode) {
    if (std::strcmp(text, "quad") == 0) {
        mode = TeleMode::kQuad;
    } else if (std::strcmp(text, "remosaic") == 0) {
        mode = TeleMode::kRemosaic;
    } else {
        return false;
    }
    return true;
}

// Accepts a whole decimal number from low to high, both ends included, and writes the value only
// then. strtol still allows leading blanks and a plus sign, so " 8" and "+8" pass while "8x" and
// "" do not.
bool ParseInRange(const char* text, long low, long high, int& value) {
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// Reads the digits in [begin, end), which need not end in a zero byte: for the width, end points
// at the 'x'. Signs and blanks are refused here, although ParseInRange lets some through. The
// result lies between 1 and 1000000.
bool ParseDimension(const char* begin, const char* end, uint32_t& value) {
    if (begin == end) {
        return false;
    }
    uint64_t v = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps v small however long the text is: it is at most 1000000
        // before a step and so at most 10000009 after it.
        if (v > 1000000) {
            return false;
        }
    }
    if (v == 0) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Splits at the first 'x': "640x480" has it at index 3, so the width is read from characters 0 to
// 2 and the height from 4 to 6. In "640x480x2" the height part is "480x2", whose 'x' is no digit,
// so it fails. Width may already be written when the height turns out bad, so use neither after a
// false return.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    const char* s = text.c_str();
    return ParseDimension(s, s + x, width) && ParseDimension(s + x + 1, s + text.size(), height);
}

bool FormatFromExtension(const std::string& path, FrameFormat& format) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: in "raw.nv12/page" the dot is at 3 and
    // the slash at 8, so the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    return ParseFormat(path.substr(dot + 1).c_str(), format);
}

const char* FormatExtension(FrameFormat format) {
    return FormatName(format);
}

const char* AlgoName(Algo algo) {
    // There is no default case, so a compiler that checks switches over enums can report an
    // enumerator without a name; the "?" below covers values outside the enum.
    switch (algo) {
        case Algo::kText:
            return "text";
        case Algo::kRgb:
            return "rgb";
        case Algo::kMoire:
            return "moire";
    }
    return "?";
}

const char* AlgoTitle(Algo algo) {
    switch (algo) {
        case Algo::kText:
            return "text super-resolution";
        case Algo::kRgb:
            return "RGB super-resolution";
        case Algo::kMoire:
            return "moire removal";
    }
    return "?";
}

const char* FormatName(FrameFormat fmt) {
    switch (fmt) {
        case FrameFormat::kNv12:
            return "nv12";
        case FrameFormat::kNv21:
            return "nv21";
        case FrameFormat::kRgb16:
            return "rgb16";
        case FrameFormat::kRgb8:
            return "rgb8";
    }
    return "?";
}

const char* ModeName(TeleMode mode) {
    return mode == TeleMode::kQuad ? "quad" : "remosaic";
}

bool CheckAlgoFormat(Algo algo, FrameFormat format, std::string& error) {
    const bool yuv420 = format == FrameFormat::kNv12 || format == FrameFormat::kNv21;
    if (yuv420 || (algo == Algo::kRgb && format == FrameFormat::kRgb16)) {
        return true;
    }
    // For text with rgb16 this gives "text super-resolution takes nv12 or nv21 frames, not rgb16".
    error = std::string(AlgoTitle(algo)) + " takes " +
            (algo == Algo::kRgb ? "nv12, nv21 or rgb16" : "nv12 or nv21") + " frames, not " +
            FormatName(format);
    return false;
}

namespace {

// UsageText fills in @CPUS@ and replaces the first occurrence only, so the marker must appear here
// exactly once. The defaults and ranges quoted in the text are plain words: when one changes in
// Options or ParseOptions, change it here too.
constexpr const char* kUsage = R"(Usage: varelo [OPTIONS] [INPUT...]

Runs libVareloAlgo the way a camera host does: loads the library, registers the reference
camera allocator, places each image in a camera buffer, runs the algorithm and writes the
result as PNG or JPEG.

INPUT is a PNG or JPEG image, a raw frame when --size is given, or a directory of them.
Without INPUT the bundled sample page is processed with text super-resolution. Several
inputs or a directory make a batch: -o, --raw-output and --compare then name directories
(made when missing), --reference a directory of references with the inputs' names, and a
failing image is reported while the others go on. A directory's files named like results
of the tool (NAME_text.png, NAME_rgb.png, NAME_moire.png, NAME_<algo>_compare.png) are
skipped.

An image of odd size, or smaller than the algorithm's minimum frame (456x456 with the
bundled settings), is mirror-padded to a frame the library takes and the result cropped
back to the image's size (scaled 2x for rgb); stderr says so. A transparent image is
composited over white. No file of a run may be another of its files: the input, the
reference and each output must all differ.

Algorithm and frame:
  -a, --algo NAME        text (default), rgb (2x super-resolution) or moire
  -f, --format NAME      frame format handed to the library: nv12 (default), nv21 or
                         rgb16 (14-bit samples in 16-bit words; rgb only)
  -m, --mode NAME        RGB super-resolution mode (rgb only): quad (default) or remosaic
      --quant            run the 8-bit (quantised) model instead of the float one (text
                         and rgb; a temporary settings copy switches it on)
  -n, --frames N         run N frames per image (default 1) and report the time per frame
  -s, --size WxH         INPUT is a raw frame of this size, laid out as --format says
                         (or as its extension .nv12/.nv21/.rgb16 says)
      --strict           refuse frames of odd size or below the minimum instead of
                         padding them
      --threads N        network threads, 1 to 64 (sets VARELO_NN_THREADS; default: all
                         usable CPUs, @CPUS@ here); the summary's "threads" line says how
                         many a run used

Output:
  -o, --output FILE      result image, PNG or JPEG by its extension (.png, .jpg, .jpeg);
                         "-" writes PNG to standard output (default: INPUT's name with
                         "_<algo>.png", beside INPUT, or in the current directory if that
                         is not writable). An existing file is replaced.
      --quality Q        JPEG quality, 1 to 100 (default 90)
  -r, --raw-output FILE  also write the raw output frame (the padded frame when the
                         image was padded)
      --compare FILE     also write a before/after picture (PNG or JPEG as for -o): the
                         input, enlarged to the output's size, beside the output
      --split            make that picture a split view of the output's size: the
                         input's left half beside the output's right half
      --reference FILE   print PSNR and SSIM on luma of the output against FILE, and
                         of the input (bicubic 2x for rgb) as the baseline; in a batch a
                         missing reference is a warning and the image runs unmeasured
      --json FILE        write every image's sizes, times, model, figures and result
                         code as JSON

Data (defaults: the bundled files beside the tool, or in the build tree):
      --config DIR       settings directory (configPath); moire reads DIR/demoire/ when
                         it exists, else DIR/
      --models DIR       model directory; written into a temporary settings copy.
                         DIR may hold TextSR/, RgbSR/, DeMoire/ or the model files
      --lib FILE         libVareloAlgo.so to load

Diagnostics:
  -t, --trace FILE       write the library's trace sections to FILE (Chrome JSON; open
                         it in ui.perfetto.dev)
  -d, --dump DIR         switch the library's image dumps on and write them into DIR
  -v, --verbose          library log at info level; twice: debug level as well
  -q, --quiet            library errors only
  -V, --version          print the tool's and the library's version
  -h, --help             show this text

The library log goes to stderr, filtered by ANDROID_LOG_TAGS (default "*:W" without the
engine's per-frame "Manager Mem leak" warning; -v and -q override it). A batch shows a
progress bar on a terminal, else one line per image, and ends with a table; a frame that
takes long shows its patches done (counted from the library's trace sections). Exit
status: 0 success, 1 failure (in a batch: any image failed), 2 bad command line.
)";

bool IsJpegName(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == "jpg" || ext == "jpeg";
}

// Options that only some runs use are refused where they would be ignored.
bool CheckCombinations(const Options& o, std::string& error) {
    if (!CheckAlgoFormat(o.algo, o.format, error)) {
        return false;
    }
    if (o.compareView == CompareView::kSplit && o.compare.empty()) {
        error = "--split shapes the --compare picture: give --compare too";
        return false;
    }
    // The mode has a default, so only modeGiven tells an explicit "-m quad" from no option at all.
    if (o.modeGiven && o.algo != Algo::kRgb) {
        error = std::string("--mode chooses the RGB super-resolution model (-a rgb); ") + AlgoTitle(o.algo) +
                " has no modes";
        return false;
    }
    if (o.quant && o.algo == Algo::kMoire) {
        error = "--quant: moire removal has no 8-bit model";
        return false;
    }
    if (o.quant && o.format == FrameFormat::kRgb16) {
        error = "--quant: the 8-bit RGB models take nv12 or nv21 frames, not rgb16";
        return false;
    }
    // Either picture being a JPEG gives the option something to do; an empty output stands for a
    // PNG name, so it does not count.
    if (o.qualityGiven && !IsJpegName(o.output) && !IsJpegName(o.compare)) {
        error = "--quality sets the JPEG quality: give -o NAME.jpg too";
        return false;
    }
    if (o.traceFile == "-") {
        error = "--trace names a file the library writes; standard output is not one";
        return false;
    }
    return true;
}

}  // namespace

std::string UsageText(int usableCpus) {
    std::string text = kUsage;
    const size_t at = text.find("@CPUS@");
    // 6 is the length of "@CPUS@". If the marker were missing, at would be npos and replace would
    // throw std::out_of_range, so the marker and this search have to change together.
    text.replace(at, 6, std::to_string(usableCpus));
    return text;
}

// Fills options as the scan goes, a repeated option mostly overwriting the earlier value, so after
// a false return it holds a mix of parsed and default values and should not be used. --help and
// --version only set flags here; acting on them is up to the caller.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    enum {
        // Long-only options start at 1000 to stay clear of the character codes that getopt_long
        // returns for short ones.
        kConfig = 1000,
        kModels,
        kLib,
        kCompare,
        kSplit,
        kReference,
        kJson,
        kQuant,
        kStrict,
        kThreads,
        kQuality
    };
    static const option kLong[] = {
        {"algo", required_argument, nullptr, 'a'},
        {"format", required_argument, nullptr, 'f'},
        {"mode", required_argument, nullptr, 'm'},
        {"quant", no_argument, nullptr, kQuant},
        {"frames", required_argument, nullptr, 'n'},
        {"size", required_argument, nullptr, 's'},
        {"strict", no_argument, nullptr, kStrict},
        {"threads", required_argument, nullptr, kThreads},
        {"output", required_argument, nullptr, 'o'},
        {"quality", required_argument, nullptr, kQuality},
        {"raw-output", required_argument, nullptr, 'r'},
        {"compare", required_argument, nullptr, kCompare},
        {"split", no_argument, nullptr, kSplit},
        {"reference", required_argument, nullptr, kReference},
        {"json", required_argument, nullptr, kJson},
        {"trace", required_argument, nullptr, 't'},
        {"dump", required_argument, nullptr, 'd'},
        {"config", required_argument, nullptr, kConfig},
        {"models", required_argument, nullptr, kModels},
        {"lib", required_argument, nullptr, kLib},
        {"verbose", no_argument, nullptr, 'v'},
        {"quiet", no_argument, nullptr, 'q'},
        {"version", no_argument, nullptr, 'V'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // The leading colon makes a missing value come back as ':' instead of '?', so that the two
    // mistakes get different messages. The letters and colons here must agree with the kLong
    // entries that share them.
    const char* kShort = ":a:f:m:n:s:o:r:t:d:vqVh";
    // Keeps getopt from printing its own messages, since the caller gets the reason in error.
    opterr = 0;
    // optind is global state of getopt: setting it to 1 makes a second call scan from the
    // beginning.
    optind = 1;
    for (;;) {
        int longIndex = -1;
        int c = getopt_long(argc, argv, kShort, kLong, &longIndex);
        if (c == -1) {
            break;
        }
        const char* arg = optarg;
        switch (c) {
            case 'a':
                if (!ParseAlgo(arg, options.algo)) {
                    error = std::string("unknown algorithm '") + arg + "' (text, rgb or moire)";
                    return false;
                }
                break;
            case 'f':
                if (!ParseFormat(arg, options.format)) {
                    error = std::string("unknown frame format '") + arg + "' (nv12, nv21 or rgb16)";
                    return false;
                }
                options.formatGiven = true;
                break;
            case 'm':
                if (!ParseMode(arg, options.mode)) {
                    error = std::string("unknown mode '") + arg + "' (quad or remosaic)";
                    return false;
                }
                options.modeGiven = true;
                break;
            case kQuant:
                options.quant = true;
                break;
            case 'n':
                if (!ParseInRange(arg, 1, 100000, options.frames)) {
                    error = std::string("bad frame count '") + arg + "' (1 to 100000)";
                    return false;
                }
                break;
            case 's':
                if (!ParseSize(arg, options.rawWidth, options.rawHeight)) {
                    error = std::string("bad size '") + arg + "' (WIDTHxHEIGHT, e.g. 640x480)";
                    return false;
                }
                break;
            case kStrict:
                options.strict = true;
                break;
            case kThreads:
                if (!ParseInRange(arg, 1, 64, options.threads)) {
                    error = std::string("bad thread count '") + arg + "' (1 to 64)";
                    return false;
                }
                break;
            case 'o':
                options.output = arg;
                break;
            case kQuality:
                if (!ParseInRange(arg, 1, 100, options.jpegQuality)) {
                    error = std::string("bad JPEG quality '") + arg + "' (1 to 100)";
                    return false;
                }
                options.qualityGiven = true;
                break;
            case 'r':
                options.rawOutput = arg;
                break;
            case 't':
                options.traceFile = arg;
                break;
            case 'd':
                options.dumpDir = arg;
                break;
            case kConfig:
                options.configDir = arg;
                break;
            case kModels:
                options.modelDir = arg;
                break;
            case kLib:
                options.libPath = arg;
                break;
            case kCompare:
                options.compare = arg;
                break;
            case kSplit:
                options.compareView = CompareView::kSplit;
                break;
            case kReference:
                options.reference = arg;
                break;
            case kJson:
                options.json = arg;
                break;
            case 'v':
                // Each -v goes up one step, but after -q the first one jumps from -1 to 1: "-q -v"
                // ends at 1, "-v -q" at -1 and "-v -v" at 2.
                options.verbosity = options.verbosity < 0 ? 1 : options.verbosity + 1;
                break;
            case 'q':
                options.verbosity = -1;
                break;
            case 'V':
                options.version = true;
                break;
            case 'h':
                options.help = true;
                break;
            case ':':
                // A value can only be missing at the end of argv, so optind has moved past the
                // option and the element before it is the one to quote.
                error = std::string("option '") + argv[optind - 1] + "' needs a value (see --help)";
                return false;
            default:
                // For an unknown short option optopt holds its letter; for an unknown long one it
                // is 0 and the whole argument is quoted instead.
                if (optopt != 0) {
                    error = std::string("unknown option '-") + static_cast<char>(optopt) + "' (see --help)";
                } else {
                    error = std::string("unknown option '") + argv[optind - 1] + "' (see --help)";
                }
                return false;
        }
    }
    // getopt_long moves the other arguments behind the options as it scans (unless POSIXLY_CORRECT
    // is set), so "a.png -n 3 b.png" leaves both images from optind on, in their order.
    options.inputs.assign(argv + optind, argv + argc);
    return CheckCombinations(options, error);
}

}  // namespace varelo_tool
