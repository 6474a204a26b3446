// A frame in a reference camera-host buffer with guard bytes around it, and the process
// parameters over two such frames: the base of the plug-in tests' frames. Tests that use it
// link varelo_camera_host.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CameraHost.h"
#include "VareloAlgoInterface.h"

namespace vtest {

constexpr size_t kGuardBytes = 4096;
constexpr uint8_t kGuardByte = 0xC3;
// What tests fill an output frame with before a call, to see which bytes it wrote.
constexpr uint8_t kUnwrittenByte = 0x5C;

// How many guard bytes precede a frame in its camera-host buffer: the frame's offset there.
struct FrameOffset {
    size_t bytes;
};

// `bytes` of frame in one camera-host buffer, followed by kGuardBytes guard bytes and, with
// `guardBefore`, preceded by as many (without, the frame starts the buffer). `img` describes
// the frame.
class CameraHostFrame {
  public:
    CameraHostFrame(size_t bytes, bool guardBefore, uint32_t width, uint32_t height, uint32_t stride,
                    uint32_t format, uint32_t channel)
        : CameraHostFrame(bytes, FrameOffset{guardBefore ? kGuardBytes : 0}, width, height, stride, format,
                          channel) {}
    // The frame `before.bytes` into its buffer, guard bytes in front of it.
    CameraHostFrame(size_t bytes, FrameOffset before, uint32_t width, uint32_t height, uint32_t stride,
                    uint32_t format, uint32_t channel)
        : bytes_(bytes), before_(before.bytes) {
        base_ = static_cast<uint8_t*>(
            CameraHostAllocBuffer(static_cast<uint32_t>(before_ + bytes_ + kGuardBytes), "frame"));
        EXPECT_NE(base_, nullptr);
        if (base_ != nullptr) {
            std::memset(base_, kGuardByte, before_ + bytes_ + kGuardBytes);
        }
        img = AlgoImage{};
        img.data = base_ != nullptr ? base_ + before_ : nullptr;
        img.size = static_cast<uint32_t>(bytes_);
        img.width = width;
        img.height = height;
        img.strideWidth = stride;
        img.strideHeight = height;
        img.channel = channel;
        img.format = format;
    }
    ~CameraHostFrame() { CameraHostFreeBuffer(base_); }
    CameraHostFrame(const CameraHostFrame&) = delete;
    CameraHostFrame& operator=(const CameraHostFrame&) = delete;

    uint8_t* Data() const { return static_cast<uint8_t*>(img.data); }
    size_t Bytes() const { return bytes_; }
    void Fill(uint8_t value) { std::memset(Data(), value, bytes_); }

    // True when no guard byte changed.
    bool GuardsIntact() const {
        for (size_t i = 0; i < before_; ++i) {
            if (base_[i] != kGuardByte) {
                return false;
            }
        }
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (base_[before_ + bytes_ + i] != kGuardByte) {
                return false;
            }
        }
        return true;
    }

    AlgoImage img;

  private:
    size_t bytes_;
    size_t before_;
    uint8_t* base_ = nullptr;
};

inline AlgoProcessParm ProcessParamOf(CameraHostFrame& in, CameraHostFrame& out, int32_t frameNum,
                                      int32_t teleMode = 0) {
    AlgoProcessParm p{};
    p.frameNum = frameNum;
    p.inputImg = &in.img;
    p.outputImg = &out.img;
    p.teleMode = teleMode;
    return p;
}

}  // namespace vtest
