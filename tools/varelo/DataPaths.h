// Where the tool finds the library and its bundled data. An installed tool looks relative to
// its own executable (<prefix>/bin/varelo: <prefix>/lib/libVareloAlgo.so and
// <prefix>/share/VareloAlgo/{config,models,cl,samples}); a tool in the build tree falls back
// to the build and source trees it was built from.
#pragma once

#include <string>

namespace varelo_tool {

struct DataPaths {
    std::string library;     // libVareloAlgo.so
    std::string configDir;   // settings files, with trailing "/"
    std::string modelDir;    // TextSR/, RgbSR/, DeMoire/
    std::string clProgram;   // the OpenCL program file
    std::string sample;      // the bundled sample image
    bool installed = false;  // found beside the executable
};

DataPaths FindDataPaths();

// The directory of the running executable, without trailing "/".
std::string ExecutableDir();

}  // namespace varelo_tool
