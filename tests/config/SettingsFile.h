// Writes settings files into a fresh temporary directory for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vtest {

class SettingsDir {
  public:
    SettingsDir() {
        char tmpl[] = "/tmp/varelo-config-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        dir_ = made != nullptr ? made : "/tmp";
    }
    ~SettingsDir() {
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    SettingsDir(const SettingsDir&) = delete;
    SettingsDir& operator=(const SettingsDir&) = delete;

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
    std::string dir_;
};

}  // namespace vtest
