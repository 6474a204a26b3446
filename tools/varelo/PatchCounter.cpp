/*
 * Counts finished patches by reading the growing trace file in steps, works out how many patches a
 * frame should have, and creates and removes the temporary trace. PatchCounter keeps its file
 * offset and any unfinished line between calls, so each event is counted once.
 */
#include "PatchCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "FileUtil.h"

namespace varelo_tool {

namespace {

// The start of a section as the host's trace writes it.
constexpr const char* kPatchEvent = "{\"ph\":\"B\",\"name\":\"__PostProcess\"";

// Rounds (size + overlap) / stride up: size 1000, patch 256 and overlap 32 give 1032 / 224, so 5
// steps. An overlap as large as the patch would leave no stride, and counts as one step.
int Steps(uint32_t size, int patch, int overlap) {
    const int64_t limit = static_cast<int64_t>(size) + overlap;
    const int64_t stride = patch - overlap;
    if (stride <= 0) {
        return 1;
    }
    return static_cast<int>((limit + stride - 1) / stride);
}

}  // namespace

int64_t PatchCounter::Count() {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // The file may not exist yet; the last count stands.
        return count_;
    }

    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof(buffer), static_cast<off_t>(offset_));
        if (n <= 0) {
            break;
        }
        offset_ += static_cast<uint64_t>(n);
        partial_.append(buffer, static_cast<size_t>(n));
        // Events are one per line: count the complete lines, keep the rest for later.
        const size_t end = partial_.rfind('\n');
        if (end == std::string::npos) {
            continue;
        }
        for (size_t at = partial_.find(kPatchEvent); at != std::string::npos && at < end;
             at = partial_.find(kPatchEvent, at + 1)) {
            ++count_;
        }
        // Drops the counted lines; the tail waits for its newline.
        partial_.erase(0, end + 1);
    }
    ::close(fd);
    return count_;
}

int PatchesPerFrame(uint32_t width, uint32_t height, int patchWidth, int patchHeight, int overlapWidth,
                    int overlapHeight) {
    return Steps(width, patchWidth, overlapWidth) * Steps(height, patchHeight, overlapHeight);
}

TemporaryTrace::TemporaryTrace() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = JoinPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "varelo-trace-XXXXXX");
    // mkstemp writes the final name into its argument, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        ::close(fd);
        path_ = name.data();
    }
}

TemporaryTrace::~TemporaryTrace() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

}  // namespace varelo_tool
