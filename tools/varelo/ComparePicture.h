// The before/after picture of --compare: the input, enlarged to the output's size by nearest
// neighbour, and the output, either next to each other (twice the output's width) or as a
// split view (the output's size: the input's left half, the output's right half).
#pragma once

#include "ImageFile.h"
#include "Options.h"

namespace varelo_tool {

RgbImage MakeComparePicture(const RgbImage& input, const RgbImage& output, CompareView view);

}  // namespace varelo_tool
