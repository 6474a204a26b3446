/*
 * Maps options to setenv calls on the process environment. The last argument of setenv carries the
 * policy: 1 replaces an inherited value, 0 keeps it. Explicit options replace, while the default
 * log filter and the OpenCL program path only fill a gap. A dump directory that cannot be made
 * stops the function midway, with the log and trace variables already set.
 */
#include "ToolEnvironment.h"

#include <cstdlib>
#include <string>

#include "FileUtil.h"

namespace varelo_tool {

namespace {

constexpr const char* kDumpDirProperty = "vendor.camera.plq.VareloAlgo.dump.dir";
constexpr const char* kDumpProperty = "vendor.camera.plq.VareloAlgo.dumpfile.enable";
constexpr const char* kSystraceProperty = "vendor.camera.plq.VareloAlgo.systrace.enable";
constexpr const char* kDebugLogProperty = "vendor.camera.plq.VareloAlgo.debuglog.enable";
constexpr const char* kClProgramProperty = "vendor.camera.plq.VareloAlgo.clprogram";

// The engine warns "warning Manager Mem leak" on every frame by design; its tag has no other
// warning, so the default filter starts that tag at errors.
constexpr const char* kDefaultLogTags = "*:W PLQ.VareloAlgo.NPUEngine:E";

}  // namespace

bool PrepareEnvironment(const Options& o, const DataPaths& paths, std::string& error) {
    switch (o.verbosity) {
        case -1:
            setenv("ANDROID_LOG_TAGS", "*:E", 1);
            break;
        case 0:
            setenv("ANDROID_LOG_TAGS", kDefaultLogTags, 0);
            break;
        case 1:
            setenv("ANDROID_LOG_TAGS", "*:I", 1);
            break;
        // Values other than -1, 0 and 1 land here, so 2 and 5 both log everything and also switch
        // on the debug log.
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
        // The directory is made before dumping is switched on, so a failure leaves both dump
        // variables untouched.
        if (!MakeDirectories(o.dumpDir, error)) {
            return false;
        }
        setenv(kDumpDirProperty, WithTrailingSlash(AbsolutePath(o.dumpDir)).c_str(), 1);
        setenv(kDumpProperty, "1", 1);
    }
    // Zero leaves an inherited VARELO_NN_THREADS in force.
    if (o.threads > 0) {
        setenv("VARELO_NN_THREADS", std::to_string(o.threads).c_str(), 1);
    }
    if (!paths.clProgram.empty()) {
        setenv(kClProgramProperty, paths.clProgram.c_str(), 0);
    }
    return true;
}

}  // namespace varelo_tool
