// One handle of the library with the camera buffers it works on. The handle and the buffers
// are kept from image to image while the frame geometry stays the same; another geometry, or
// a failed frame, closes them and the next image opens new ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AlgoLibrary.h"
#include "CameraBuffer.h"
#include "Frame.h"

namespace varelo_tool {

struct FrameRun {
    std::vector<double> frameMs;
    double initMs = -1;  // when a new handle was made for this image
    bool libraryCalled = false;
    uint32_t resultCode = 0;
};

class AlgoSession {
  public:
    // `hint` is added to library failures: what the tool found wrong beforehand.
    AlgoSession(AlgoLibrary& library, const AlgoInitParam& init, int frames, int32_t teleMode,
                std::string hint)
        : lib_(library), init_(init), frames_(frames), teleMode_(teleMode), hint_(std::move(hint)) {}
    ~AlgoSession();
    AlgoSession(const AlgoSession&) = delete;
    AlgoSession& operator=(const AlgoSession&) = delete;

    // Runs the frames of `input` (in.bytes long) into the output frame. False with a one-line
    // reason in `error`; `run` says what the library returned.
    bool Process(const FrameGeometry& in, const uint8_t* input, const FrameGeometry& out,
                 const std::function<void(int, double)>& onFrame, FrameRun& run, std::string& error);
    // The output frame of the last Process.
    const uint8_t* Output() const { return outBuf_ ? outBuf_->Data() : nullptr; }

    // AlgoDeinit, the leak check and the buffers freed. False with a reason in `error`.
    bool Close(std::string& error);
    int Handles() const { return handles_; }

  private:
    bool Open(const FrameGeometry& in, const FrameGeometry& out, FrameRun& run, std::string& error);
    std::string WithHint(const std::string& message) const;

    AlgoLibrary& lib_;
    AlgoInitParam init_;
    int frames_;
    int32_t teleMode_;
    std::string hint_;
    void* handle_ = nullptr;
    FrameGeometry in_;
    FrameGeometry out_;
    std::unique_ptr<CameraBuffer> inBuf_;
    std::unique_ptr<CameraBuffer> outBuf_;
    int handles_ = 0;
    int64_t frameNum_ = 0;
};

}  // namespace varelo_tool
