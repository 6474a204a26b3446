/*
 * Enlarges small images to a minimum size by mirroring their edges, and cuts a region back out.
 * PaddedFrameSize picks the size, MirrorPad fills it with the original at the top left, and
 * CropTopLeft can therefore remove the padding by keeping that corner.
 */
#include "FramePadding.h"

#include <algorithm>
#include <cstring>

namespace varelo_tool {

namespace {

// Position in an image of `size` pixels that padded position `at` mirrors: the image and its
// reflection repeat with a period of twice the size.
uint32_t Mirror(uint32_t at, uint32_t size) {
    // With size 4, positions 4 to 7 map to 3, 2, 1, 0, and 8 starts again at 0. The edge pixel is
    // repeated, and padding wider than the image still stays in range.
    const uint32_t m = at % (2 * size);
    return m < size ? m : 2 * size - 1 - m;
}

}  // namespace

FrameSize PaddedFrameSize(FrameFormat format, uint32_t width, uint32_t height, uint32_t minWidth,
                          uint32_t minHeight) {
    FrameSize size{std::max(width, minWidth), std::max(height, minHeight)};
    if (format == FrameFormat::kNv12 || format == FrameFormat::kNv21) {
        // Rounding comes after the minimum is applied, so an odd minimum is also made even: 101
        // becomes 102.
        size.width += size.width % 2;
        size.height += size.height % 2;
    }
    return size;
}

RgbImage MirrorPad(const RgbImage& image, uint32_t width, uint32_t height) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 3);
    const size_t srcRow = static_cast<size_t>(image.width) * 3;
    const size_t dstRow = static_cast<size_t>(width) * 3;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixels.data() + y * srcRow;
        uint8_t* dst = out.pixels.data() + y * dstRow;
        // The whole source row is copied, so the new size must not be smaller than the image in
        // either direction.
        std::memcpy(dst, src, srcRow);
        for (uint32_t x = image.width; x < width; ++x) {
            std::memcpy(dst + static_cast<size_t>(x) * 3,
                        src + static_cast<size_t>(Mirror(x, image.width)) * 3, 3);
        }
    }
    // Rows below the image are copied from finished output rows, so their right-hand padding comes
    // along. This must run after the loop above.
    for (uint32_t y = image.height; y < height; ++y) {
        std::memcpy(out.pixels.data() + y * dstRow, out.pixels.data() + Mirror(y, image.height) * dstRow,
                    dstRow);
    }
    return out;
}

RgbImage CropTopLeft(const RgbImage& image, uint32_t width, uint32_t height) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 3);
    // The requested size must lie within the image, as the copy does not check it.
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(out.pixels.data() + static_cast<size_t>(y) * width * 3,
                    image.pixels.data() + static_cast<size_t>(y) * image.width * 3,
                    static_cast<size_t>(width) * 3);
    }
    return out;
}

}  // namespace varelo_tool
