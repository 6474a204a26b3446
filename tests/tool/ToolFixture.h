// Running the varelo tool in a directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestImages.h"
#include "ToolProcess.h"

namespace tooltest {

// Runs the built tool in `dir`; temporary files go there too, and the library stays silent
// unless `env` says otherwise.
inline ProcessResult RunToolIn(const TempDir& dir, const std::vector<std::string>& args,
                               std::vector<std::string> env = {}) {
    env.insert(env.begin(), {"TMPDIR=" + dir.Path(), "ANDROID_LOG_TAGS=*:S"});
    return RunProcess(VARELO_TOOL_PATH, args, env, dir.Path());
}

// The test picture as a PNG in `dir`.
inline std::string PictureIn(const TempDir& dir, const std::string& name, uint32_t width = 512,
                             uint32_t height = 464) {
    std::string path = dir.File(name);
    EXPECT_TRUE(WritePng(MakePicture(width, height), path));
    return path;
}

class ToolFixture : public ::testing::Test {
  protected:
    ProcessResult Run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        return RunToolIn(dir_, args, std::move(env));
    }
    std::string Picture(const std::string& name, uint32_t width = 512, uint32_t height = 464) {
        return PictureIn(dir_, name, width, height);
    }
    TempDir dir_;
};

}  // namespace tooltest
