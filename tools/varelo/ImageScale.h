// Enlarging images for comparisons: nearest neighbour shows the input's pixels as they are,
// bicubic (OpenCV's INTER_CUBIC) is the plain upscaling a super-resolution result must beat.
#pragma once

#include <cstdint>

#include "ImageFile.h"

namespace varelo_tool {

RgbImage ScaleNearest(const RgbImage& image, uint32_t width, uint32_t height);
RgbImage ScaleBicubic(const RgbImage& image, uint32_t width, uint32_t height);

}  // namespace varelo_tool
