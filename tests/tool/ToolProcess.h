// Running the varelo tool as a child process, and temporary directories for its files.
#pragma once

#include <string>
#include <vector>

namespace tooltest {

struct ProcessResult {
    int exitCode = -1;  // the exit status, or -signal when the child was killed
    std::string out;    // standard output
    std::string err;    // standard error
    // Lines of standard error (without their line breaks).
    std::vector<std::string> ErrLines() const;
};

// Runs `program` with `args`. `env` entries "NAME=value" are set and "-NAME" unset on top of
// this process's environment; `cwd` (if not empty) is the child's working directory.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& cwd = "");

// A fresh directory under the build tree's Testing folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the directory, sorted.
    std::vector<std::string> List() const;

  private:
    std::string path_;
};

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace tooltest
