// The input of one image: an image file converted into the frame format, or a raw frame as
// it is; and the checks that keep frames the library would refuse from reaching it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"
#include "Options.h"
#include "Settings.h"

namespace varelo_tool {

// The input, already in the frame layout the library gets.
struct InputFrame {
    FrameGeometry geometry;
    std::vector<uint8_t> bytes;
    // The image's own size; smaller than the frame when it was padded to one the library
    // takes, and the result is then cropped to it (scaled by the algorithm).
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
    bool Padded() const { return imageWidth != geometry.width || imageHeight != geometry.height; }
    // What the user should know about the conversion (padding, transparency), one line each.
    std::vector<std::string> notes;
};

// Reads and converts `path`. `model` (may be null) gives the minimum frame. An image the
// library cannot take is mirror-padded, unless --strict; a raw frame is never padded. False
// with a one-line reason naming the file in `error`.
bool LoadInput(const Options& options, const ModelInfo* model, const std::string& path, InputFrame& in,
               std::string& error);

// Refuses what the library cannot take, the most basic fault first: an empty or too large
// frame, one below the network patch less its overlap (naming the minimum), an odd size in a
// 4:2:0 format.
bool CheckFrameShape(const Options& options, const ModelInfo* model, FrameFormat format, uint32_t width,
                     uint32_t height, std::string& error);

}  // namespace varelo_tool
