#include "Runner.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AlgoLibrary.h"
#include "CameraBuffer.h"
#include "DataPaths.h"
#include "FileUtil.h"
#include "Frame.h"
#include "FrameStats.h"
#include "ImageFile.h"
#include "ResultNames.h"
#include "Settings.h"

namespace varelo_tool {

namespace {

constexpr const char* kDumpDirProperty = "vendor.camera.plq.VareloAlgo.dump.dir";
constexpr const char* kDumpProperty = "vendor.camera.plq.VareloAlgo.dumpfile.enable";
constexpr const char* kSystraceProperty = "vendor.camera.plq.VareloAlgo.systrace.enable";
constexpr const char* kDebugLogProperty = "vendor.camera.plq.VareloAlgo.debuglog.enable";
constexpr const char* kClProgramProperty = "vendor.camera.plq.VareloAlgo.clprogram";

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "varelo: %s\n", message.c_str());
    return 1;
}

// Properties are environment variables on this host, read when the library first needs
// them; so everything is set before the library is loaded.
bool PrepareEnvironment(const Options& o, const DataPaths& paths, std::string& error) {
    switch (o.verbosity) {
        case -1:
            setenv("ANDROID_LOG_TAGS", "*:E", 1);
            break;
        case 0:
            setenv("ANDROID_LOG_TAGS", "*:W", 0);
            break;
        case 1:
            setenv("ANDROID_LOG_TAGS", "*:I", 1);
            break;
        default:
            setenv("ANDROID_LOG_TAGS", "*:V", 1);
            setenv(kDebugLogProperty, "1", 1);
            break;
    }
    if (!o.traceFile.empty()) {
        setenv("VARELO_TRACE_FILE", AbsolutePath(o.traceFile).c_str(), 1);
        setenv(kSystraceProperty, "1", 1);
    }
    if (!o.dumpDir.empty()) {
        if (!MakeDirectories(o.dumpDir, error)) {
            return false;
        }
        setenv(kDumpDirProperty, WithTrailingSlash(AbsolutePath(o.dumpDir)).c_str(), 1);
        setenv(kDumpProperty, "1", 1);
    }
    if (!paths.clProgram.empty()) {
        setenv(kClProgramProperty, paths.clProgram.c_str(), 0);
    }
    return true;
}

// The input, already in the frame layout the library gets.
struct InputFrame {
    FrameGeometry geometry;
    std::vector<uint8_t> bytes;
};

bool LoadInput(const Options& o, const std::string& path, InputFrame& in, std::string& error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file, error)) {
        return false;
    }
    if (o.rawWidth != 0) {
        FrameFormat format = o.format;
        if (!o.formatGiven && !FormatFromExtension(path, format)) {
            error = "raw frame '" + path + "': give its layout with --format (or name it .nv12/.nv21/.rgb16)";
            return false;
        }
        if (!CheckFrameSize(format, o.rawWidth, o.rawHeight, error)) {
            error = "raw frame '" + path + "': " + error;
            return false;
        }
        in.geometry = MakeGeometry(format, o.rawWidth, o.rawHeight);
        if (file.size() != in.geometry.bytes) {
            error = "raw frame '" + path + "' holds " + std::to_string(file.size()) + " bytes, but a " +
                    DescribeFrame(in.geometry) + " frame is " + std::to_string(in.geometry.bytes) + " bytes";
            return false;
        }
        in.bytes = std::move(file);
        return true;
    }
    RgbImage image;
    if (!DecodeImage(file, path, image, error)) {
        return false;
    }
    if (!CheckFrameSize(o.format, image.width, image.height, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    in.geometry = MakeGeometry(o.format, image.width, image.height);
    in.bytes.resize(in.geometry.bytes);
    PackFrame(image, in.geometry, in.bytes.data());
    return true;
}

AlgoImage DescribeBuffer(const CameraBuffer& buffer, const FrameGeometry& g) {
    AlgoImage img;
    std::memset(&img, 0, sizeof(img));
    img.data = buffer.Data();
    img.size = static_cast<uint32_t>(g.bytes);
    img.width = g.width;
    img.height = g.height;
    img.strideWidth = g.stride;
    img.strideHeight = g.height;
    img.channel = g.channel;
    img.format = static_cast<uint32_t>(g.format);
    return img;
}

std::string DefaultOutputPath(const Options& o, const std::string& input) {
    std::string name = StemOf(input) + "_" + AlgoName(o.algo) + ".png";
    std::string dir = DirName(input);
    return IsWritableDirectory(dir) ? JoinPath(dir, name) : name;
}

// Shows how far a long run got: on a terminal one line rewritten in place once the run has
// taken a second, elsewhere a line every ten seconds.
class Progress {
  public:
    Progress(int total) : total_(total), tty_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}
    void Frame(int done, double lastMs) {
        double elapsed = MillisSince(start_);
        double every = tty_ ? 100.0 : 10000.0;
        double first = tty_ ? 1000.0 : 10000.0;
        if (done >= total_ || elapsed < first || elapsed - lastShown_ < every) {
            return;
        }
        lastShown_ = elapsed;
        std::fprintf(stderr,
                     tty_ ? "\rvarelo: frame %d/%d, last %.1f ms" : "varelo: frame %d/%d, last %.1f ms\n",
                     done, total_, lastMs);
        shown_ = true;
    }
    void Done() {
        if (shown_ && tty_) {
            std::fputs("\r\033[K", stderr);
        }
    }

  private:
    int total_;
    bool tty_;
    Clock::time_point start_;
    double lastShown_ = 0;
    bool shown_ = false;
};

}  // namespace

int Run(const Options& o) {
    std::string error;
    const DataPaths paths = FindDataPaths();

    const std::string inputPath = o.input.empty() ? paths.sample : o.input;
    if (inputPath.empty()) {
        return Fail("no input given and no bundled sample found (see --help)");
    }
    InputFrame in;
    if (!LoadInput(o, inputPath, in, error)) {
        return Fail(error);
    }
    // RGB super-resolution doubles the frame; the others keep its size.
    const uint32_t scale = o.algo == Algo::kRgb ? 2 : 1;
    const FrameGeometry outGeometry =
        MakeGeometry(in.geometry.format, in.geometry.width * scale, in.geometry.height * scale);
    const std::string outputPath = o.output.empty() ? DefaultOutputPath(o, inputPath) : o.output;
    // Refused before any frame runs rather than after.
    for (const std::string* path : {&outputPath, &o.rawOutput, &o.traceFile}) {
        if (!path->empty() && !CheckOutputPath(*path, error)) {
            return Fail(error);
        }
    }
    if (!PrepareEnvironment(o, paths, error)) {
        return Fail(error);
    }

    // Settings: the bundled (or given) directory, or a copy naming another model directory.
    const std::string configDir = o.configDir.empty() ? paths.configDir : o.configDir;
    if (configDir.empty()) {
        return Fail("no settings directory found: give one with --config");
    }
    std::string configPath = SettingsDirFor(o.algo, configDir);
    SettingsCopy settingsCopy;
    if (!o.modelDir.empty()) {
        if (!IsDirectory(o.modelDir)) {
            return Fail("model directory '" + o.modelDir + "' does not exist");
        }
        if (!settingsCopy.Create(o.algo, configPath, o.modelDir, error)) {
            return Fail(error);
        }
        configPath = settingsCopy.Dir();
    }
    configPath = WithTrailingSlash(AbsolutePath(configPath));
    ModelInfo model;
    std::string settingsError;
    const bool haveModel =
        ReadModelInfo(configPath + SettingsFileName(o.algo), o.algo, o.mode, model, settingsError);
    // Added to a library failure: what the tool found wrong beforehand.
    std::string hint;
    if (!haveModel) {
        hint = settingsError;
    } else if (!IsRegularFile(model.Path())) {
        hint = "model file '" + model.Path() + "' does not exist";
    }

    const std::string libPath = o.libPath.empty() ? paths.library : o.libPath;
    AlgoLibrary lib;
    if (!lib.Load(libPath, error)) {
        return Fail(error);
    }

    std::unique_ptr<CameraBuffer> inBuf = CameraBuffer::Allocate(in.geometry.bytes, "varelo_input", error);
    if (!inBuf) {
        return Fail(error);
    }
    std::unique_ptr<CameraBuffer> outBuf = CameraBuffer::Allocate(outGeometry.bytes, "varelo_output", error);
    if (!outBuf) {
        return Fail(error);
    }
    std::memcpy(inBuf->Data(), in.bytes.data(), in.geometry.bytes);
    AlgoImage inImg = DescribeBuffer(*inBuf, in.geometry);
    AlgoImage outImg = DescribeBuffer(*outBuf, outGeometry);

    AlgoInitParam initParam;
    std::memset(&initParam, 0, sizeof(initParam));
    initParam.pAllocator = CameraAllocatorDescriptor();
    initParam.configPath = configPath.c_str();
    initParam.algoType = static_cast<uint8_t>(o.algo);

    auto withHint = [&hint](std::string message) { return hint.empty() ? message : message + "; " + hint; };

    void* handle = nullptr;
    Clock::time_point initStart = Clock::now();
    uint32_t rc = lib.Init(&handle, &initParam, sizeof(initParam));
    const double initMs = MillisSince(initStart);
    if (rc != 0) {
        return Fail(withHint("AlgoInit failed: " + DescribeResult(rc)));
    }
    if (handle == nullptr) {
        return Fail("AlgoInit returned no handle");
    }

    std::vector<double> times;
    times.reserve(static_cast<size_t>(o.frames));
    Progress progress(o.frames);
    for (int frame = 0; frame < o.frames; ++frame) {
        AlgoProcessParm param;
        std::memset(&param, 0, sizeof(param));
        param.frameNum = frame;
        param.timeStamp =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        param.inputImg = &inImg;
        param.outputImg = &outImg;
        param.rotation = 0;
        param.teleMode = static_cast<int32_t>(o.mode);
        Clock::time_point start = Clock::now();
        rc = lib.Process(handle, &param, sizeof(param));
        times.push_back(MillisSince(start));
        if (rc != 0) {
            progress.Done();
            lib.Deinit(&handle);
            std::string where = o.frames > 1 ? " at frame " + std::to_string(frame + 1) : "";
            return Fail(withHint("AlgoProcess failed" + where + ": " + DescribeResult(rc)));
        }
        progress.Frame(frame + 1, times.back());
    }
    progress.Done();
    rc = lib.Deinit(&handle);
    if (rc != 0) {
        return Fail("AlgoDeinit failed: " + DescribeResult(rc));
    }
    // Only the tool's two frames may be left once the library is done.
    const long leftOver = CameraLiveBuffers() - 2;
    if (leftOver > 0) {
        std::fprintf(stderr, "varelo: warning: the library left %ld camera buffer%s allocated\n", leftOver,
                     leftOver == 1 ? "" : "s");
    }

    RgbImage result;
    UnpackFrame(outBuf->Data(), outGeometry, result);
    std::vector<uint8_t> png;
    if (!EncodePng(result, png)) {
        return Fail("cannot encode the result as PNG");
    }
    if (!WriteOutputFile(outputPath, png.data(), png.size(), error)) {
        return Fail(error);
    }
    if (!o.rawOutput.empty() && !WriteOutputFile(o.rawOutput, outBuf->Data(), outGeometry.bytes, error)) {
        return Fail(error);
    }

    const TimeSummary t = Summarize(times);
    std::string title = AlgoTitle(o.algo);
    if (o.algo == Algo::kRgb) {
        title += std::string(" (") + ModeName(o.mode) + ")";
    }
    std::printf("varelo: %s, %d frame%s\n", title.c_str(), o.frames, o.frames == 1 ? "" : "s");
    std::printf("  input   %s (%s)\n", inputPath.c_str(), DescribeFrame(in.geometry).c_str());
    std::printf("  output  %s (%s)\n", outputPath.c_str(), DescribeFrame(outGeometry).c_str());
    if (!o.rawOutput.empty()) {
        std::printf("  raw     %s (%zu bytes)\n", o.rawOutput.c_str(), outGeometry.bytes);
    }
    if (haveModel) {
        std::printf("  model   %s (%s)\n", model.Path().c_str(), model.quantised ? "quantised" : "float");
    }
    std::printf("  library %s (%s)\n", libPath.c_str(), lib.Version());
    std::printf("  time    median %.1f ms, min %.1f ms, max %.1f ms per frame; AlgoInit %.1f ms\n", t.median,
                t.min, t.max, initMs);
    if (!o.traceFile.empty()) {
        std::printf("  trace   %s (open it in ui.perfetto.dev)\n", o.traceFile.c_str());
    }
    if (!o.dumpDir.empty()) {
        std::printf("  dumps   %s\n", o.dumpDir.c_str());
    }
    return 0;
}

}  // namespace varelo_tool
