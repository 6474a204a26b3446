// Whole-file reads and writes for the tool. A regular file (or a new one) is written to a
// temporary file beside it that is renamed over it once complete, so a failed run never leaves
// a half-written file; a device, FIFO or other special file is written straight into, since a
// rename would put a regular file in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varelo_tool {

// Reads the whole file. On failure returns false with "cannot open 'f': reason" in `error`.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error);

// Checks, before any work is done, that WriteOutputFile can write `path` ("-" always can): a new file or a
// regular one needs a writable directory (a symbolic link counts as what it points to), a
// special file must be writable itself, and a directory is refused. False with "cannot write
// 'p': reason" in `error`.
bool CheckOutputPath(const std::string& path, std::string& error);

// "-": the file is standard output, written as it is.
bool IsStandardOutput(const std::string& path);

// Writes `size` bytes to `path` ("-": standard output). A new or regular file goes through a temporary file
// in its directory that is renamed over it; on failure the temporary file is removed and `path` is left as it
// was. A device or FIFO is opened and written as it is; a directory is refused.
bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error);

bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// True when new files can be created in the directory.
bool IsWritableDirectory(const std::string& path);
// mkdir -p. False with a reason in `error` when the directory cannot be made.
bool MakeDirectories(const std::string& path, std::string& error);

std::string DirName(const std::string& path);   // "a/b.png" -> "a", "b.png" -> "."
std::string BaseName(const std::string& path);  // "a/b.png" -> "b.png"
std::string StemOf(const std::string& path);    // "a/b.x.png" -> "b.x"
// Joins with exactly one "/" between.
std::string JoinPath(const std::string& dir, const std::string& name);
// The path made absolute against the current directory (not resolved further).
std::string AbsolutePath(const std::string& path);
// Directory text with one trailing "/", as the library expects its directories.
std::string WithTrailingSlash(const std::string& dir);

}  // namespace varelo_tool
