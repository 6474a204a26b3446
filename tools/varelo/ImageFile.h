// Image files of the tool: PNG and JPEG in (decoded by stb_image), PNG and JPEG out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varelo_tool {

struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // packed RGB, rows of width * 3 bytes
    bool transparent = false;     // decoded from a file with pixels that were not opaque
};

// Decodes a PNG or JPEG held in memory. A JPEG without its end marker (a cut-off file) is
// refused although the decoder would fill in the missing part. An image with alpha is
// composited over white (`transparent` says whether any pixel was not opaque). `name` is for
// messages.
bool DecodeImage(const std::vector<uint8_t>& file, const std::string& name, RgbImage& image,
                 std::string& error);

// Encodes packed RGB as PNG.
bool EncodePng(const RgbImage& image, std::vector<uint8_t>& png);
// Encodes packed RGB as baseline JPEG of `quality` 1..100.
bool EncodeJpeg(const RgbImage& image, int quality, std::vector<uint8_t>& jpeg);

// True for data that starts like a PNG or a JPEG.
bool LooksLikeImageFile(const std::vector<uint8_t>& file);

}  // namespace varelo_tool
