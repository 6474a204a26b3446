// A fresh directory under /tmp for one test, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace vtest {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/varelo-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        dir_ = std::string(made != nullptr ? made : "/tmp") + "/";
    }
    ~TempDir() {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(0, std::system(cmd.c_str()));
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory with its trailing "/".
    const std::string& Path() const { return dir_; }

  private:
    std::string dir_;
};

}  // namespace vtest
