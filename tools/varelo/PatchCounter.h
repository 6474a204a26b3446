// Patches done within a frame, counted from the library's own trace: the tiling engine opens
// one "__PostProcess" section per patch it finishes, and the trace file is flushed event by
// event. The tool switches the trace on for every run (into a temporary file unless -t names
// one) so that a long frame can show how far it is.
#pragma once

#include <cstdint>
#include <string>

namespace varelo_tool {

class PatchCounter {
  public:
    // The file must start empty (or not exist): everything in it is counted.
    explicit PatchCounter(std::string traceFile) : file_(std::move(traceFile)) {}
    // Sections finished so far; reads only what was added since the last call.
    int64_t Count();

  private:
    std::string file_;
    uint64_t offset_ = 0;
    std::string partial_;  // an event not yet written to its end
    int64_t count_ = 0;
};

// The patches of one width x height frame: the engine covers the frame and a border of half
// the overlap on each side with patches that step by the patch size less the overlap.
int PatchesPerFrame(uint32_t width, uint32_t height, int patchWidth, int patchHeight, int overlapWidth,
                    int overlapHeight);

// A temporary trace file, removed with the object; "" when none could be made.
class TemporaryTrace {
  public:
    TemporaryTrace();
    ~TemporaryTrace();
    TemporaryTrace(const TemporaryTrace&) = delete;
    TemporaryTrace& operator=(const TemporaryTrace&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace varelo_tool
