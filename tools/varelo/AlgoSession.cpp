/*
 * Feeds images to the algorithm library through camera buffers and times each call. Process gets a
 * handle and two buffers from Open, copies the input in, and calls the library once per frame;
 * Open reuses what exists when the geometry matches and otherwise goes through Close first. A
 * failed frame also ends in Close, so a broken handle is not used for the next image.
 */
#include "AlgoSession.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "ResultNames.h"

namespace varelo_tool {

namespace {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

AlgoImage DescribeBuffer(const CameraBuffer& buffer, const FrameGeometry& g) {
    AlgoImage img;
    std::memset(&img, 0, sizeof(img));
    img.data = buffer.Data();
    img.size = static_cast<uint32_t>(g.bytes);
    img.width = g.width;
    img.height = g.height;
    img.strideWidth = g.stride;
    img.strideHeight = g.height;
    img.channel = g.channel;
    img.format = static_cast<uint32_t>(g.format);
    return img;
}

// The byte count and channel are not compared, so they must follow from these four values for the
// buffers to be reusable.
bool SameGeometry(const FrameGeometry& a, const FrameGeometry& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height && a.stride == b.stride;
}

}  // namespace

AlgoSession::~AlgoSession() {
    // A destructor has no way to return the reason, so it is discarded.
    std::string ignored;
    Close(ignored);
}

std::string AlgoSession::WithHint(const std::string& message) const {
    return hint_.empty() ? message : message + "; " + hint_;
}

bool AlgoSession::Open(const FrameGeometry& in, const FrameGeometry& out, FrameRun& run, std::string& error) {
    // in_ and out_ describe the buffers only while a handle exists, hence the handle test comes
    // first.
    if (handle_ != nullptr && SameGeometry(in, in_) && SameGeometry(out, out_)) {
        return true;
    }
    if (!Close(error)) {
        return false;
    }
    inBuf_ = CameraBuffer::Allocate(in.bytes, "varelo_input", error);
    outBuf_ = inBuf_ ? CameraBuffer::Allocate(out.bytes, "varelo_output", error) : nullptr;
    if (!outBuf_) {
        // Drops the input buffer when only the output allocation failed, so no half-made pair
        // remains.
        inBuf_.reset();
        return false;
    }
    Clock::time_point start = Clock::now();
    run.libraryCalled = true;
    run.resultCode = lib_.Init(&handle_, &init_, sizeof(init_));
    run.initMs = MillisSince(start);
    if (run.resultCode != 0) {
        // Whatever a failed AlgoInit stored is discarded, so Close will not pass it to AlgoDeinit.
        handle_ = nullptr;
        error = WithHint("AlgoInit failed: " + DescribeResult(run.resultCode));
        return false;
    }
    if (handle_ == nullptr) {
        error = "AlgoInit returned no handle";
        return false;
    }
    ++handles_;
    in_ = in;
    out_ = out;
    return true;
}

bool AlgoSession::Process(const FrameGeometry& in, const uint8_t* input, const FrameGeometry& out,
                          const std::function<void(int, double)>& onFrame, FrameRun& run,
                          std::string& error) {
    if (!Open(in, out, run, error)) {
        return false;
    }
    // The input is copied once and all frames work on the same two buffers, so Output shows the
    // result of the last frame.
    std::memcpy(inBuf_->Data(), input, in.bytes);
    AlgoImage inImg = DescribeBuffer(*inBuf_, in);
    AlgoImage outImg = DescribeBuffer(*outBuf_, out);
    run.frameMs.reserve(static_cast<size_t>(frames_));
    for (int frame = 0; frame < frames_; ++frame) {
        AlgoProcessParm param;
        std::memset(&param, 0, sizeof(param));
        // Numbering continues across images and new handles; it does not restart with each Process
        // call.
        param.frameNum = frameNum_++;
        param.timeStamp =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        param.inputImg = &inImg;
        param.outputImg = &outImg;
        param.rotation = 0;
        param.teleMode = teleMode_;
        Clock::time_point start = Clock::now();
        run.libraryCalled = true;
        run.resultCode = lib_.Process(handle_, &param, sizeof(param));
        // Stored before the result is checked, so the time of a failing frame is included.
        run.frameMs.push_back(MillisSince(start));
        if (run.resultCode != 0) {
            // Frames are counted from 1 in messages: index 2 of 5 reads " at frame 3". A
            // single-frame run names no frame.
            std::string where = frames_ > 1 ? " at frame " + std::to_string(frame + 1) : "";
            error = WithHint("AlgoProcess failed" + where + ": " + DescribeResult(run.resultCode));
            // The next image starts from a fresh handle.
            std::string ignored;
            // A separate string keeps an AlgoDeinit failure from replacing the AlgoProcess reason.
            // Output returns null afterwards, as the buffers are gone.
            Close(ignored);
            return false;
        }
        if (onFrame) {
            onFrame(frame + 1, run.frameMs.back());
        }
    }
    return true;
}

// Can be called repeatedly: without a handle it just frees the buffers and returns true.
bool AlgoSession::Close(std::string& error) {
    bool ok = true;
    if (handle_ != nullptr) {
        uint32_t rc = lib_.Deinit(&handle_);
        // Cleared even when AlgoDeinit fails, so the same handle is never passed to it twice.
        handle_ = nullptr;
        if (rc != 0) {
            error = "AlgoDeinit failed: " + DescribeResult(rc);
            ok = false;
        }
        // Only the tool's two frames may be left once the library is done.
        const long leftOver = CameraLiveBuffers() - 2;
        // Must run before the resets below, while both of the tool's buffers still count: 3 live
        // buffers mean 1 left over. It only warns and does not change the result.
        if (leftOver > 0) {
            std::fprintf(stderr, "varelo: warning: the library left %ld camera buffer%s allocated\n",
                         leftOver, leftOver == 1 ? "" : "s");
        }
    }
    inBuf_.reset();
    outBuf_.reset();
    return ok;
}

}  // namespace varelo_tool
