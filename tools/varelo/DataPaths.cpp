/*
 * Works out the paths of the library and its data, starting from the directory of the running
 * executable. One settings file decides between the installed layout and the build trees, and the
 * library is chosen after that because its fallback depends on the outcome. Missing files are not
 * reported here; the caller gets a DataPaths either way.
 */
#include "DataPaths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "FileUtil.h"

// Set by the build: install layout relative to the executable's directory, and the trees the
// tool was built in.
#ifndef VARELO_TOOL_REL_LIBDIR
#define VARELO_TOOL_REL_LIBDIR "../lib"
#endif
#ifndef VARELO_TOOL_REL_DATADIR
#define VARELO_TOOL_REL_DATADIR "../share/VareloAlgo"
#endif
#ifndef VARELO_TOOL_LIBRARY_NAME
#define VARELO_TOOL_LIBRARY_NAME "libVareloAlgo.so"
#endif

namespace varelo_tool {

std::string ExecutableDir() {
    std::vector<char> buf(4096);
    // readlink adds no terminator, so one byte of the buffer is kept back for it.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
        return ".";
    }
    buf[static_cast<size_t>(n)] = '\0';
    return DirName(buf.data());
}

namespace {

// "<prefix>/bin/../share" as "<prefix>/share" when it exists.
std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    // realpath fails when part of the path does not exist; the unresolved text is then kept.
    return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

}  // namespace

DataPaths FindDataPaths() {
    DataPaths paths;
    const std::string exeDir = ExecutableDir();
    const std::string dataDir = Resolved(JoinPath(exeDir, VARELO_TOOL_REL_DATADIR));
    const std::string installedLib =
        JoinPath(Resolved(JoinPath(exeDir, VARELO_TOOL_REL_LIBDIR)), VARELO_TOOL_LIBRARY_NAME);
    // This file stands for the whole installed data tree; the other data paths are filled in
    // without being checked.
    if (IsRegularFile(JoinPath(dataDir, "config/textSRconfig.xml"))) {
        paths.installed = true;
        paths.configDir = WithTrailingSlash(JoinPath(dataDir, "config"));
        paths.modelDir = WithTrailingSlash(JoinPath(dataDir, "models"));
        paths.clProgram = JoinPath(dataDir, "cl/deblur.cl");
        paths.sample = JoinPath(dataDir, "samples/document.png");
    } else {
#ifdef VARELO_TOOL_BINARY_DIR
        // Each build macro is optional, and the paths it would supply stay empty without it.
        paths.configDir = WithTrailingSlash(JoinPath(VARELO_TOOL_BINARY_DIR, "config"));
#endif
#ifdef VARELO_TOOL_SOURCE_DIR
        paths.modelDir = WithTrailingSlash(JoinPath(VARELO_TOOL_SOURCE_DIR, "models"));
        paths.clProgram = JoinPath(VARELO_TOOL_SOURCE_DIR, "cl/deblur.cl");
        paths.sample = JoinPath(VARELO_TOOL_SOURCE_DIR, "samples/document.png");
#endif
    }
    if (IsRegularFile(installedLib)) {
        paths.library = installedLib;
    }
#ifdef VARELO_TOOL_BUILD_LIBRARY
    else if (!paths.installed) {
        // Used only when the installed data was not found either, so installed data is not paired
        // with a library from the build tree.
        paths.library = VARELO_TOOL_BUILD_LIBRARY;
    }
#endif
    if (paths.library.empty()) {
        paths.library = installedLib;  // named in the message when it cannot be loaded
    }
    return paths;
}

}  // namespace varelo_tool
