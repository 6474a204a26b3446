// Writes settings files into a fresh temporary directory for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TempDir.h"

namespace vtest {

class SettingsDir {
  public:
    SettingsDir() : dir_(tmp_.Path().substr(0, tmp_.Path().size() - 1)) {}

    // Writes `content` byte for byte into <dir>/<name> and returns the full path.
    std::string Write(const std::string& name, const std::string& content) const {
        std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f != nullptr) {
            EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
            std::fclose(f);
        }
        return path;
    }
    const std::string& Dir() const { return dir_; }

  private:
    TempDir tmp_;
    std::string dir_;  // without the trailing "/"
};

}  // namespace vtest
