// Images the library cannot take as they are (an odd size in a 4:2:0 frame, or smaller than
// the network's minimum frame) are run in a larger frame: the image at its top left, the rest
// filled by mirroring it, and the result cropped back to the image.
#pragma once

#include <cstdint>

#include "ImageFile.h"
#include "Options.h"

namespace varelo_tool {

struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The smallest frame the library takes that holds a width x height image: at least
// minWidth x minHeight, and even for 4:2:0 formats.
FrameSize PaddedFrameSize(FrameFormat format, uint32_t width, uint32_t height, uint32_t minWidth,
                          uint32_t minHeight);

// The image mirrored out to width x height (each at least the image's): columns past the
// right edge read the image backwards from its edge, the edge column repeated (a b c | c b a
// a b c ...), and rows likewise below the bottom, however far the frame reaches.
RgbImage MirrorPad(const RgbImage& image, uint32_t width, uint32_t height);

// The top-left width x height of the image (each at most the image's).
RgbImage CropTopLeft(const RgbImage& image, uint32_t width, uint32_t height);

}  // namespace varelo_tool
