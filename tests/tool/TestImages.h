// Test pictures for the tool, and comparisons of its results with them.
#pragma once

#include <cstdint>
#include <string>

#include "ImageFile.h"

namespace tooltest {

// A page-like picture: smooth grey-blue paper, dark text-like bars and colour blocks on even
// coordinates (so 4:2:0 subsampling keeps their colour), sized width x height.
varelo_tool::RgbImage MakePicture(uint32_t width, uint32_t height);

bool WritePng(const varelo_tool::RgbImage& image, const std::string& path);
bool WriteJpeg(const varelo_tool::RgbImage& image, const std::string& path);
// Decodes a PNG or JPEG file; an empty image when it cannot.
varelo_tool::RgbImage ReadImage(const std::string& path);

struct Difference {
    double mean = 0;  // mean absolute difference per sample
    int max = 0;      // largest absolute difference
};

// Compares `out` with `ref` enlarged by `scale` (nearest neighbour): out(x, y) against
// ref(x / scale, y / scale). Sizes must match (out = scale * ref).
Difference Compare(const varelo_tool::RgbImage& out, const varelo_tool::RgbImage& ref, uint32_t scale = 1);

}  // namespace tooltest
