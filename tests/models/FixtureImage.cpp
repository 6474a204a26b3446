/*
 * Loads the test images and prepares and scores them as Plane objects, which hold interleaved
 * float samples on the 0 to 255 scale. An input is loaded, then mirror-padded to the size a model
 * needs, or enlarged and reduced to luma as a baseline. Psnr then compares a result with the
 * reference. Padding is added only at the right and bottom, so a padded result still lines up with
 * a smaller reference from the top-left corner. The functions share no state.
 */
#include "FixtureImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FileUtil.h"
#include "ImageFile.h"
#include "ImageScale.h"

namespace vtest {

Plane LoadFixture(const std::string& name, uint32_t channels) {
    const std::string path = std::string(VARELO_SOURCE_DIR) + "/tests/models/data/" + name;
    std::vector<uint8_t> file;
    std::string error;
    varelo_tool::RgbImage image;
    Plane p;
    if (!varelo_tool::ReadWholeFile(path, file, error) ||
        !varelo_tool::DecodeImage(file, path, image, error)) {
        // Not fatal: the test goes on with an empty Plane, so callers have to check v before using
        // it.
        ADD_FAILURE() << error;
        return p;
    }
    p.width = image.width;
    p.height = image.height;
    p.channels = channels;
    p.v.resize(size_t(p.width) * p.height * channels);
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        for (uint32_t c = 0; c < channels; ++c) {
            // A grey PNG decodes to three equal samples.
            p.v[i * channels + c] = image.pixels[i * 3 + c];
        }
    }
    return p;
}

namespace {

// Index of a reflected coordinate: 0 1 .. n-1 n-1 .. 1 0 0 1 ..
uint32_t Reflect(uint32_t i, uint32_t n) {
    // The edge sample is repeated: with n = 4 the period is 8, so 4 gives 8 - 1 - 4 = 3 and 5
    // gives 2. n must not be zero.
    const uint32_t period = 2 * n;
    const uint32_t r = i % period;
    return r < n ? r : period - 1 - r;
}

}  // namespace

Plane PadTo(const Plane& p, uint32_t width, uint32_t height) {
    Plane out;
    // Never crops: asking for 456 when the image is 500 wide leaves it at 500.
    out.width = std::max(width, p.width);
    out.height = std::max(height, p.height);
    out.channels = p.channels;
    out.v.resize(size_t(out.width) * out.height * p.channels);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            for (uint32_t c = 0; c < p.channels; ++c) {
                out.v[(size_t(y) * out.width + x) * p.channels + c] =
                    p.At(Reflect(x, p.width), Reflect(y, p.height), c);
            }
        }
    }
    return out;
}

Plane Bicubic2x(const Plane& p) {
    varelo_tool::RgbImage image;
    image.width = p.width;
    image.height = p.height;
    image.pixels.resize(size_t(p.width) * p.height * 3);
    for (size_t i = 0; i < size_t(p.width) * p.height; ++i) {
        for (uint32_t c = 0; c < 3; ++c) {
            // The scaler takes 8-bit RGB, so a one-channel plane is written to all three samples
            // and read back from the first. Values are clamped and rounded before scaling.
            const float v = p.v[i * p.channels + (p.channels == 3 ? c : 0)];
            image.pixels[i * 3 + c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
        }
    }
    const varelo_tool::RgbImage up = varelo_tool::ScaleBicubic(image, 2 * p.width, 2 * p.height);
    Plane out;
    out.width = up.width;
    out.height = up.height;
    out.channels = p.channels;
    out.v.resize(size_t(out.width) * out.height * p.channels);
    for (size_t i = 0; i < size_t(out.width) * out.height; ++i) {
        for (uint32_t c = 0; c < p.channels; ++c) {
            out.v[i * p.channels + c] = up.pixels[i * 3 + c];
        }
    }
    return out;
}

Plane Luma(const Plane& rgb) {
    Plane out;
    out.width = rgb.width;
    out.height = rgb.height;
    out.v.resize(size_t(rgb.width) * rgb.height);
    for (size_t i = 0; i < out.v.size(); ++i) {
        // The weights add up to 1, so a grey pixel keeps its value. The input must have three
        // channels, and the result is not rounded.
        out.v[i] = 0.299f * rgb.v[i * 3] + 0.587f * rgb.v[i * 3 + 1] + 0.114f * rgb.v[i * 3 + 2];
    }
    return out;
}

// Runs over the size of ref, so test may be larger but must not be smaller or have fewer channels.
// Only test is clamped.
double Psnr(const Plane& ref, const Plane& test) {
    double sum = 0.0;
    for (uint32_t y = 0; y < ref.height; ++y) {
        for (uint32_t x = 0; x < ref.width; ++x) {
            for (uint32_t c = 0; c < ref.channels; ++c) {
                const double d = double(ref.At(x, y, c)) - std::clamp(double(test.At(x, y, c)), 0.0, 255.0);
                sum += d * d;
            }
        }
    }
    const double mse = sum / (double(ref.width) * ref.height * ref.channels);
    // A difference of 1 in every sample gives an mse of 1 and about 48.13 dB. Identical images get
    // 99 because the division by zero has no finite result.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace vtest
