// Fixture images of the model tests as planes of floats in 8-bit units, and the measures and
// frame preparation the tests need: mirror padding up to the library's smallest frame, the
// bicubic baseline, luma and PSNR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct Plane {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;
    std::vector<float> v;  // rows of width * channels samples, 0..255

    float At(uint32_t x, uint32_t y, uint32_t c = 0) const {
        return v[(size_t(y) * width + x) * channels + c];
    }
};

// Reads tests/models/data/<name>: grey (channels 1) or RGB (channels 3). Fails the test on error.
Plane LoadFixture(const std::string& name, uint32_t channels);

// The plane reflected at its right and bottom edges (the edge sample repeated) up to
// width x height, as often as needed.
Plane PadTo(const Plane& p, uint32_t width, uint32_t height);

// 2x enlargement by the tool's bicubic (OpenCV's INTER_CUBIC) in 8-bit samples, the baseline
// of RGB super-resolution.
Plane Bicubic2x(const Plane& p);

// BT.601 luma of an RGB plane.
Plane Luma(const Plane& rgb);

// PSNR in dB of `test` against `ref` over ref's size and channels (test may be larger: its
// top-left part; it has ref's channels).
double Psnr(const Plane& ref, const Plane& test);

}  // namespace vtest
