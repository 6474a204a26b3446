/*
 * Describes frame layouts and moves images in and out of them. A size is meant to pass
 * CheckFrameSize before MakeGeometry turns it into a stride and a byte count, since MakeGeometry
 * itself refuses nothing. PackFrame and UnpackFrame then take all sizes from that geometry and
 * hand the pixel work to the colour conversions, except for 8-bit RGB, which is copied directly.
 */
#include "Frame.h"

#include <cstring>

#include "ColorConvert.h"

namespace varelo_tool {

FrameGeometry MakeGeometry(FrameFormat format, uint32_t width, uint32_t height) {
    FrameGeometry g;
    g.format = format;
    g.width = width;
    g.height = height;
    g.stride = width;
    // Widened before multiplying, so that the product is not computed in 32 bits.
    size_t pixels = static_cast<size_t>(width) * height;
    switch (format) {
        case FrameFormat::kNv12:
        case FrameFormat::kNv21:
            // 4:2:0 frames describe a colour image; the RGB plug-in converts them into three
            // channels and sizes its buffers by this count.
            g.channel = 3;
            // A full luma plane plus a chroma plane of half its size: 640x480 takes 307200 * 3 / 2
            // = 460800 bytes.
            g.bytes = pixels * 3 / 2;
            break;
        case FrameFormat::kRgb16:
            g.channel = 3;
            // Three channels of two bytes each.
            g.bytes = pixels * 6;
            break;
        case FrameFormat::kRgb8:
            g.channel = 3;
            g.bytes = pixels * 3;
            break;
    }
    return g;
}

bool CheckFrameSize(FrameFormat format, uint32_t width, uint32_t height, std::string& error) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0) {
        error = "empty image (" + size + ")";
        return false;
    }
    // At the limit, a 16-bit RGB frame takes 8192 * 8192 * 6 = 402653184 bytes, and 1610612736
    // with both sides doubled, which still fits in 32 bits.
    if (width > kMaxFrameSide || height > kMaxFrameSide) {
        error = "image " + size + " is too large (at most " + std::to_string(kMaxFrameSide) + " per side)";
        return false;
    }
    bool yuv420 = format == FrameFormat::kNv12 || format == FrameFormat::kNv21;
    // Chroma is stored once per 2 x 2 block, and the conversions read both rows and columns of
    // each block.
    if (yuv420 && (width % 2 != 0 || height % 2 != 0)) {
        error = "odd size " + size + ": " + FormatName(format) + " frames need an even width and height";
        return false;
    }
    return true;
}

void PackFrame(const RgbImage& image, const FrameGeometry& g, uint8_t* dst) {
    switch (g.format) {
        case FrameFormat::kNv12:
        case FrameFormat::kNv21:
            // The image must have exactly the geometry's width and height; its own size fields are
            // not consulted here.
            RgbToNv(image.pixels.data(), g.width, g.height, dst, g.stride, g.format == FrameFormat::kNv21);
            break;
        case FrameFormat::kRgb16:
            // The stride counts pixels here, not bytes, and `dst` must be aligned for 16-bit
            // samples.
            Rgb8ToRgb16(image.pixels.data(), g.width, g.height, reinterpret_cast<uint16_t*>(dst), g.stride);
            break;
        case FrameFormat::kRgb8:
            for (uint32_t y = 0; y < g.height; ++y) {
                // Copying row by row respects a stride wider than the image; the padding at the
                // end of a row is not written.
                std::memcpy(dst + static_cast<size_t>(y) * g.stride * 3,
                            image.pixels.data() + static_cast<size_t>(y) * g.width * 3,
                            static_cast<size_t>(g.width) * 3);
            }
            break;
    }
}

void UnpackFrame(const uint8_t* src, const FrameGeometry& g, RgbImage& image) {
    image.width = g.width;
    image.height = g.height;
    // The image is sized before the conversion because the functions below write through a raw
    // pointer; its former content is dropped.
    image.pixels.assign(static_cast<size_t>(g.width) * g.height * 3, 0);
    switch (g.format) {
        case FrameFormat::kNv12:
        case FrameFormat::kNv21:
            NvToRgb(src, g.width, g.height, g.stride, g.format == FrameFormat::kNv21, image.pixels.data());
            break;
        case FrameFormat::kRgb16:
            Rgb16ToRgb8(reinterpret_cast<const uint16_t*>(src), g.width, g.height, g.stride,
                        image.pixels.data());
            break;
        case FrameFormat::kRgb8:
            for (uint32_t y = 0; y < g.height; ++y) {
                std::memcpy(image.pixels.data() + static_cast<size_t>(y) * g.width * 3,
                            src + static_cast<size_t>(y) * g.stride * 3, static_cast<size_t>(g.width) * 3);
            }
            break;
    }
}

std::string DescribeFrame(const FrameGeometry& g) {
    return std::string(FormatName(g.format)) + " " + std::to_string(g.width) + "x" + std::to_string(g.height);
}

}  // namespace varelo_tool
