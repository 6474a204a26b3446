// Frame layouts: the geometry the tool puts into an AlgoImage, and packing an RGB image into
// a frame buffer and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ImageFile.h"
#include "Options.h"

namespace varelo_tool {

// Larger frames would overflow the library's 32-bit buffer sizes once doubled.
constexpr uint32_t kMaxFrameSide = 8192;

struct FrameGeometry {
    FrameFormat format = FrameFormat::kNv12;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;   // pixels per row (for 4:2:0 also bytes per row of both planes)
    uint32_t channel = 0;  // the AlgoImage's channel count
    size_t bytes = 0;      // whole frame
};

// Rows are packed (stride == width).
FrameGeometry MakeGeometry(FrameFormat format, uint32_t width, uint32_t height);

// Refuses sizes the frame format cannot hold: 0, above kMaxFrameSide, odd for 4:2:0.
bool CheckFrameSize(FrameFormat format, uint32_t width, uint32_t height, std::string& error);

// Writes the image into `dst` (geometry.bytes long) in the frame's layout.
void PackFrame(const RgbImage& image, const FrameGeometry& geometry, uint8_t* dst);

// Reads a frame back into packed RGB.
void UnpackFrame(const uint8_t* src, const FrameGeometry& geometry, RgbImage& image);

// "nv12 640x480".
std::string DescribeFrame(const FrameGeometry& geometry);

}  // namespace varelo_tool
