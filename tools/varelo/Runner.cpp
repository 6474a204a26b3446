/*
 * Carries out a run from parsed options to return value. Run plans the jobs, checks the output
 * paths, sets up the environment and settings, loads the library, and passes each job to RunImage
 * through one shared session; the report and summary follow once that session is closed. RunImage
 * loads the input, has the session process it, then writes, compares and measures the result,
 * collecting everything in an ImageResult. Problems with paths are looked for before a frame runs.
 */
#include "Runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlgoLibrary.h"
#include "AlgoSession.h"
#include "ComparePicture.h"
#include "DataPaths.h"
#include "FileUtil.h"
#include "Frame.h"
#include "FramePadding.h"
#include "FrameStats.h"
#include "ImageFile.h"
#include "ImageScale.h"
#include "InputFrame.h"
#include "JsonReport.h"
#include "Metrics.h"
#include "NetThreads.h"
#include "OutputImage.h"
#include "PatchCounter.h"
#include "PatchWatch.h"
#include "Progress.h"
#include "RunPlan.h"
#include "Settings.h"
#include "Summary.h"
#include "ToolEnvironment.h"

namespace varelo_tool {

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "varelo: %s\n", message.c_str());
    return 1;
}

// Against the reference: the output, and what plain upscaling (or none) of the input gives.
bool Measure(const Options& o, const RgbImage& input, const RgbImage& output, ImageResult& r,
             std::string& error) {
    std::vector<uint8_t> file;
    RgbImage reference;
    if (!ReadWholeFile(r.job.reference, file, error) ||
        !DecodeImage(file, r.job.reference, reference, error)) {
        return false;
    }
    if (reference.width != output.width || reference.height != output.height) {
        error = "reference '" + r.job.reference + "' is " + std::to_string(reference.width) + "x" +
                std::to_string(reference.height) + ", the output " + std::to_string(output.width) + "x" +
                std::to_string(output.height);
        return false;
    }
    r.quality = MeasureQuality(output, reference);
    // RGB super-resolution doubles the size, so its input is scaled up to the output's before it
    // is compared; the other algorithms keep the size and are compared directly.
    r.baseline = MeasureQuality(
        o.algo == Algo::kRgb ? ScaleBicubic(input, output.width, output.height) : input, reference);
    r.haveQuality = true;
    return true;
}

// What one image needs besides the library's handle.
struct ImageContext {
    // References and pointers are borrowed from Run, where the objects live until the last image
    // is done.
    const Options& o;
    const ModelInfo* model;  // null when the settings could not be read
    Progress& progress;
    PatchCounter* patches;  // null: no patch count within frames
    bool batch;
};

// Fills `r` step by step, so after a false return it still holds what was reached, for the report.
// The order is load, check the format, process, write, then compare and measure.
bool RunImage(const ImageContext& c, AlgoSession& session, ImageResult& r, std::string& error) {
    const Options& o = c.o;
    InputFrame in;
    if (!LoadInput(o, c.model, r.job.input, in, error)) {
        return false;
    }
    for (const std::string& note : in.notes) {
        c.progress.Note(note);
    }
    r.notes = in.notes;
    if (!CheckAlgoFormat(o.algo, in.geometry.format, error)) {
        error = "'" + r.job.input + "': " + error;
        return false;
    }
    // RGB super-resolution doubles the frame; the others keep its size.
    const uint32_t scale = o.algo == Algo::kRgb ? 2 : 1;
    r.in = in.geometry;
    r.out = MakeGeometry(in.geometry.format, in.geometry.width * scale, in.geometry.height * scale);
    r.haveFrames = true;
    r.padded = in.Padded();
    // The result size comes from the picture, not the padded frame: if a 638-pixel-wide image is
    // padded to 640 and doubled, the frame is 1280 wide and the result 1276.
    r.resultWidth = in.imageWidth * scale;
    r.resultHeight = in.imageHeight * scale;

    FrameRun run;
    std::function<void(int, double)> onFrame;
    if (!c.batch) {
        onFrame = [&c](int done, double ms) { c.progress.Frame(done, ms); };
    }
    bool processed = false;
    {
        // The watch lives only in this block, so it is destroyed before Done() clears the bar. It
        // needs the model's patch and overlap sizes to work out the patches per frame, and is left
        // out when the settings could not be read.
        std::unique_ptr<PatchWatch> watch;
        if (c.patches != nullptr && c.model != nullptr) {
            const ModelInfo& m = *c.model;
            watch.reset(new PatchWatch(*c.patches, c.progress, r.job.input, o.frames,
                                       PatchesPerFrame(r.in.width, r.in.height, m.patchWidth, m.patchHeight,
                                                       m.overlapWidth, m.overlapHeight)));
        }
        processed = session.Process(r.in, in.bytes.data(), r.out, onFrame, run, error);
    }
    if (!c.batch) {
        c.progress.Done();
    }
    // Copied before the failure check, so that a failed image keeps its times and result code for
    // the report.
    r.frameMs = run.frameMs;
    r.initMs = run.initMs;
    r.libraryCalled = run.libraryCalled;
    r.resultCode = run.resultCode;
    if (!processed) {
        return false;
    }

    RgbImage output;
    UnpackFrame(session.Output(), r.out, output);
    if (r.padded) {
        output = CropTopLeft(output, r.resultWidth, r.resultHeight);
    }
    if (!WriteImage(output, r.job.output, o.jpegQuality, error)) {
        return false;
    }
    r.written = true;
    // The raw file is the library's whole frame, padding included; only the picture above is
    // cropped.
    if (!r.job.rawOutput.empty() && !WriteOutputFile(r.job.rawOutput, session.Output(), r.out.bytes, error)) {
        return false;
    }
    if (r.job.compare.empty() && r.job.reference.empty()) {
        return true;
    }
    // The input as the library got it, after the conversion into its frame format.
    RgbImage input;
    UnpackFrame(in.bytes.data(), in.geometry, input);
    if (r.padded) {
        input = CropTopLeft(input, in.imageWidth, in.imageHeight);
    }
    if (!r.job.compare.empty() &&
        !WriteImage(MakeComparePicture(input, output, o.compareView), r.job.compare, o.jpegQuality, error)) {
        return false;
    }
    if (r.job.reference.empty()) {
        return true;
    }
    std::string measureError;
    if (Measure(o, input, output, r, measureError)) {
        return true;
    }
    // A failed measurement ends a single run with an error, although its output files are already
    // written; a batch turns it into a note and goes on.
    if (!c.batch) {
        error = measureError;
        return false;
    }
    // In a batch the image is done; only its figures are missing.
    const std::string note = "'" + r.job.input + "' runs unmeasured: " + measureError;
    c.progress.Note(note);
    r.notes.push_back(note);
    return true;
}

std::string ImageLine(const ImageResult& r) {
    if (!r.ok) {
        return r.error;
    }
    char ms[32];
    std::snprintf(ms, sizeof(ms), "%.1f ms", Summarize(r.frameMs).median);
    std::string line = r.job.input + " -> " + r.job.output + ", " + ms + " per frame";
    if (r.haveQuality) {
        line += ", PSNR " + FormatPsnr(r.quality.psnr) + " dB, SSIM " + FormatSsim(r.quality.ssim);
    }
    return line;
}

// Every file the run reads and writes is checked (and a batch's directories made) before any
// frame runs.
bool PrepareOutputs(const Options& o, const RunPlan& plan, std::string& error) {
    for (const std::string& dir : plan.directories) {
        if (!MakeDirectories(dir, error)) {
            return false;
        }
        if (!IsWritableDirectory(dir)) {
            error = "cannot write into '" + dir + "'";
            return false;
        }
    }
    // The trace and the report are checked in both kinds of run. The other outputs are added only
    // for a single run, since in a batch they lie in the directories checked above.
    std::vector<const std::string*> files = {&o.traceFile, &o.json};
    if (!plan.batch) {
        const ImageJob& job = plan.jobs.front();
        files.insert(files.end(), {&job.output, &job.rawOutput, &job.compare});
    }
    for (const std::string* path : files) {
        if (!path->empty() && !CheckOutputPath(*path, error)) {
            return false;
        }
    }
    if (plan.batch) {
        return true;
    }
    const ImageJob& job = plan.jobs.front();
    // `kind` is not used afterwards: the call is made for its error, so that an unusable picture
    // name is refused before frames run. Batch names end in .png by construction.
    ImageKind kind;
    for (const std::string* picture : {&job.output, &job.compare}) {
        if (!picture->empty() && !ImageKindFor(*picture, kind, error)) {
            return false;
        }
    }
    if (!job.reference.empty() && !IsRegularFile(job.reference)) {
        // Reading is tried for its own error text; the general message is used only if the read
        // succeeds.
        std::vector<uint8_t> ignored;
        if (ReadWholeFile(job.reference, ignored, error)) {
            error = "cannot read reference '" + job.reference + "': not a regular file";
        }
        return false;
    }
    return true;
}

// The summary goes to stderr when a result is written to standard output (-o -,
// -o /dev/stdout), so that it does not end up inside the file.
std::FILE* ReportStream(const Options& o, const RunPlan& plan) {
    std::vector<std::string> files = {o.json, o.traceFile};
    for (const ImageJob& job : plan.jobs) {
        files.insert(files.end(), {job.output, job.rawOutput, job.compare});
    }
    struct stat out;
    // Comparing device and inode also finds standard output under another name, such as
    // /dev/stdout or the file it is redirected to. A file must exist for this, and Run asks after
    // the results are written.
    const bool haveOut = ::fstat(STDOUT_FILENO, &out) == 0;
    for (const std::string& file : files) {
        struct stat st;
        if (IsStandardOutput(file) || (haveOut && !file.empty() && ::stat(file.c_str(), &st) == 0 &&
                                       st.st_dev == out.st_dev && st.st_ino == out.st_ino)) {
            return stderr;
        }
    }
    return stdout;
}

}  // namespace

int PrintVersion(const Options& o) {
    // The tool's own version comes first, so it is printed even when the library cannot be loaded;
    // the flush below keeps it ahead of the error text.
    std::printf("varelo %s\n", VARELO_TOOL_VERSION);
    const std::string path = o.libPath.empty() ? FindDataPaths().library : o.libPath;
    AlgoLibrary lib;
    std::string error;
    if (!lib.Load(path, error)) {
        std::fflush(stdout);
        return Fail(error);
    }
    std::printf("libVareloAlgo %s (%s)\n", lib.Version(), path.c_str());
    return 0;
}

// Returns 0 if every image succeeded, the session closed and the report, if asked for, was
// written; 1 otherwise.
int Run(const Options& o) {
    std::string error;
    const DataPaths paths = FindDataPaths();
    RunPlan plan;
    // PrepareOutputs needs a finished plan: it reads the first job of a single run, which is there
    // only once PlanRun has returned true.
    if (!PlanRun(o, paths.sample, plan, error) || !PrepareOutputs(o, plan, error)) {
        return Fail(error);
    }
    // The trace feeds the patch count within frames: the user's trace file, or a temporary one.
    // The library replaces the user's file once it starts; it is emptied now so that an
    // earlier run's sections are not counted.
    TemporaryTrace temporaryTrace;
    // A copy, so that `o.traceFile` still says whether the user asked for a trace; the summary
    // works from `o`.
    Options withTrace = o;
    if (withTrace.traceFile.empty()) {
        withTrace.traceFile = temporaryTrace.Path();
    } else if (IsRegularFile(o.traceFile) && ::truncate(o.traceFile.c_str(), 0) != 0) {
        return Fail("cannot write '" + o.traceFile + "': " + std::strerror(errno));
    }
    if (!PrepareEnvironment(withTrace, paths, error)) {
        return Fail(error);
    }
    for (const std::string& warning : plan.warnings) {
        std::fprintf(stderr, "varelo: warning: %s\n", warning.c_str());
    }

    // Settings: the bundled (or given) directory, or a copy naming another model directory or
    // switching to the 8-bit model.
    const std::string configDir = o.configDir.empty() ? paths.configDir : o.configDir;
    if (configDir.empty()) {
        return Fail("no settings directory found: give one with --config");
    }
    std::string configPath = SettingsDirFor(o.algo, configDir);
    SettingsCopy settingsCopy;
    if (!o.modelDir.empty() && !IsDirectory(o.modelDir)) {
        return Fail("model directory '" + o.modelDir + "' does not exist");
    }
    if (!o.modelDir.empty() || o.quant) {
        if (!settingsCopy.Create(o.algo, configPath, o.modelDir, o.quant, error)) {
            return Fail(error);
        }
        configPath = settingsCopy.Dir();
    }
    // The slash is needed because the settings file name is appended directly below.
    // `initParam.configPath` later points into this string, so it must not change while the
    // session is in use.
    configPath = WithTrailingSlash(AbsolutePath(configPath));
    RunInfo info;
    info.algo = o.algo;
    info.mode = o.mode;
    info.format = o.format;
    info.frames = o.frames;
    info.threads = NetThreadsOf(o);
    std::string settingsError;
    // Unreadable settings do not stop the run: the error becomes a hint for a later library
    // failure, and the patch count within frames is dropped.
    info.haveModel =
        ReadModelInfo(configPath + SettingsFileName(o.algo), o.algo, o.mode, info.model, settingsError);
    // Added to a library failure: what the tool found wrong beforehand.
    std::string hint;
    if (!info.haveModel) {
        hint = settingsError;
    } else if (!IsRegularFile(info.model.Path())) {
        hint = "model file '" + info.model.Path() + "' does not exist";
    }

    info.library = o.libPath.empty() ? paths.library : o.libPath;
    AlgoLibrary lib;
    if (!lib.Load(info.library, error)) {
        return Fail(error);
    }
    info.version = lib.Version();

    AlgoInitParam initParam;
    // Zeroing first leaves any field not set below at zero.
    std::memset(&initParam, 0, sizeof(initParam));
    initParam.pAllocator = CameraAllocatorDescriptor();
    initParam.configPath = configPath.c_str();
    initParam.algoType = static_cast<uint8_t>(o.algo);

    std::vector<ImageResult> results;
    bool closed = true;
    {
        AlgoSession session(lib, initParam, o.frames, static_cast<int32_t>(o.mode), hint);
        // The total is images in a batch, frames otherwise: three inputs with ten frames each give
        // 3, a single input with ten frames gives 10.
        Progress progress(plan.batch ? static_cast<int>(plan.jobs.size()) : o.frames, plan.batch);
        PatchCounter patches(withTrace.traceFile);
        const ImageContext context{o, info.haveModel ? &info.model : nullptr, progress,
                                   withTrace.traceFile.empty() ? nullptr : &patches, plan.batch};
        for (const ImageJob& job : plan.jobs) {
            ImageResult r;
            r.job = job;
            r.ok = RunImage(context, session, r, r.error);
            // In a batch every failure names its image.
            if (plan.batch && !r.ok && r.error.find(job.input) == std::string::npos) {
                r.error = "'" + job.input + "': " + r.error;
            }
            // Stored before the progress call, so that the size counts this image too: after the
            // first of three it is 1. Failed images count as done.
            results.push_back(r);
            if (plan.batch) {
                progress.Image(static_cast<int>(results.size()), ImageLine(r), !r.ok);
            }
        }
        progress.Done();
        // The reason for a failed close stays in `error` until the checks below; writing the
        // report uses a separate string so as not to overwrite it.
        closed = session.Close(error);
        info.inits = session.Handles();
    }

    // The report is written before the results are judged, so a failed image is still recorded in
    // it.
    if (!o.json.empty()) {
        const std::string text = JsonReport(info, results);
        std::string jsonError;
        if (!WriteOutputFile(o.json, text.data(), text.size(), jsonError)) {
            return Fail(jsonError);
        }
    }
    if (!plan.batch) {
        // The image's own failure is reported ahead of a failed close, and the summary of a single
        // run appears only when neither happened.
        if (!results.front().ok) {
            return Fail(results.front().error);
        }
        if (!closed) {
            return Fail(error);
        }
        PrintSingle(ReportStream(o, plan), o, info, results.front());
        return 0;
    }
    // A batch prints its summary even when images failed. Their messages were already shown
    // through `progress`, so the loop below only sets the return value.
    PrintBatch(ReportStream(o, plan), o, info, results);
    if (!closed) {
        return Fail(error);
    }
    for (const ImageResult& r : results) {
        if (!r.ok) {
            return 1;
        }
    }
    return 0;
}

}  // namespace varelo_tool
