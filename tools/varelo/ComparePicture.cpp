/*
 * Builds the picture that shows the input and the output together. The input is first brought to
 * the output's size, so both views can copy whole rows using the same offsets.
 */
#include "ComparePicture.h"

#include <cstring>

#include "ImageScale.h"

namespace varelo_tool {

RgbImage MakeComparePicture(const RgbImage& input, const RgbImage& output, CompareView view) {
    const RgbImage before = (input.width == output.width && input.height == output.height)
                                ? input
                                : ScaleNearest(input, output.width, output.height);
    const size_t row = static_cast<size_t>(output.width) * 3;
    RgbImage picture;
    picture.height = output.height;
    // Each row of the double-width picture holds one input row followed by the matching output
    // row.
    if (view == CompareView::kSideBySide) {
        picture.width = output.width * 2;
        picture.pixels.resize(row * 2 * output.height);
        for (uint32_t y = 0; y < output.height; ++y) {
            uint8_t* dst = picture.pixels.data() + y * row * 2;
            std::memcpy(dst, before.pixels.data() + y * row, row);
            std::memcpy(dst + row, output.pixels.data() + y * row, row);
        }
        return picture;
    }
    picture.width = output.width;
    picture.pixels = output.pixels;
    // Halving rounds down, so with an odd width the middle column comes from the output: a width
    // of 5 shows 2 input and 3 output columns.
    const size_t left = static_cast<size_t>(output.width / 2) * 3;
    for (uint32_t y = 0; y < output.height; ++y) {
        std::memcpy(picture.pixels.data() + y * row, before.pixels.data() + y * row, left);
    }
    return picture;
}

}  // namespace varelo_tool
