/*
 * Builds a synthetic RGB picture, carries it to and from PNG and JPEG files, and measures how far
 * a result strays from it. Pixels are 8-bit RGB triples stored row by row without padding, so
 * sample c of (x, y) sits at (y * width + x) * 3 + c throughout. Failures come back as values:
 * false from the writers, an empty image from the reader, huge differences from the comparison.
 */
#include "TestImages.h"

#include <cstdlib>
#include <vector>

#include "FileUtil.h"
#include "StbImage.h"
#include "ToolProcess.h"

namespace tooltest {

using varelo_tool::RgbImage;

RgbImage MakePicture(uint32_t width, uint32_t height) {
    RgbImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<size_t>(width) * height * 3);
    static const uint8_t kBlocks[4][3] = {{200, 40, 40}, {40, 160, 60}, {40, 70, 200}, {230, 200, 40}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * width + x) * 3];
            // Paper: a gentle gradient.
            uint8_t g = static_cast<uint8_t>(170 + (x * 60) / width);
            p[0] = g;
            p[1] = static_cast<uint8_t>(g + 5);
            p[2] = static_cast<uint8_t>(150 + (y * 80) / height);
            // Text-like bars, grey so that they carry no colour.
            if ((y / 8) % 3 == 1 && (x / 6) % 7 != 6 && x >= 16 && x + 16 < width) {
                // Bars fill rows 8 to 15 of every 24 and 36 columns of every 42, with a margin of
                // 16 columns at both sides; their grey steps from 30 to 70.
                p[0] = p[1] = p[2] = static_cast<uint8_t>(30 + (x % 5) * 10);
            }
            // Colour blocks along the bottom, on even coordinates.
            if (y >= height - 64 && y < height - 16) {
                // Cells are 64 wide with 48 coloured, for at most eight blocks. Below a height of
                // 64 the unsigned subtraction wraps and no block is drawn.
                uint32_t block = x / 64;
                if (x % 64 < 48 && block < 8) {
                    const uint8_t* c = kBlocks[block % 4];
                    p[0] = c[0];
                    p[1] = c[1];
                    p[2] = c[2];
                }
            }
        }
    }
    return img;
}

bool WritePng(const RgbImage& image, const std::string& path) {
    std::vector<uint8_t> png;
    return varelo_tool::EncodePng(image, png) && WriteBytes(path, png);
}

bool WriteJpeg(const RgbImage& image, const std::string& path) {
    std::vector<uint8_t> jpg;
    // stb hands over the JPEG in pieces, so each call appends. The lambda captures nothing, as it
    // must convert to a C function pointer; the vector travels through ctx.
    auto sink = [](void* ctx, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(ctx);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    return stbi_write_jpg_to_func(sink, &jpg, static_cast<int>(image.width), static_cast<int>(image.height),
                                  3, image.pixels.data(), 95) != 0 &&
           WriteBytes(path, jpg);
}

RgbImage ReadImage(const std::string& path) {
    RgbImage img;
    std::string error;
    std::vector<uint8_t> file = ReadBytes(path);
    if (!varelo_tool::DecodeImage(file, path, img, error)) {
        return RgbImage();
    }
    return img;
}

Difference Compare(const RgbImage& out, const RgbImage& ref, uint32_t scale) {
    Difference d;
    if (out.width != ref.width * scale || out.height != ref.height * scale || out.pixels.empty()) {
        // Far beyond any real difference (at most 255), so a mismatch fails every sensible upper
        // bound instead of reading outside ref.
        d.mean = 1e9;
        d.max = 1 << 30;
        return d;
    }
    double sum = 0;
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint8_t* o = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 3];
            // At scale 2, out (7, 5) is held against ref (3, 2).
            const uint8_t* r = &ref.pixels[(static_cast<size_t>(y / scale) * ref.width + x / scale) * 3];
            for (int c = 0; c < 3; ++c) {
                int diff = std::abs(static_cast<int>(o[c]) - static_cast<int>(r[c]));
                sum += diff;
                if (diff > d.max) {
                    d.max = diff;
                }
            }
        }
    }
    d.mean = sum / (static_cast<double>(out.width) * out.height * 3);
    return d;
}

}  // namespace tooltest
