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
};

// Reads and converts `path`. False with a one-line reason naming the file in `error`.
bool LoadInput(const Options& options, const std::string& path, InputFrame& in, std::string& error);

// Refuses a frame below the network patch less its overlap, naming the minimum.
bool CheckMinimumSize(const Options& options, const ModelInfo& model, const FrameGeometry& frame,
                      std::string& error);

}  // namespace varelo_tool
