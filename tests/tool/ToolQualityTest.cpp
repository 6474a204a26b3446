// The tool's quality figures, comparison pictures and progress text.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ComparePicture.h"
#include "ImageScale.h"
#include "Metrics.h"
#include "Progress.h"

using namespace varelo_tool;

namespace {

RgbImage Solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    RgbImage image;
    image.width = w;
    image.height = h;
    for (uint32_t i = 0; i < w * h; ++i) {
        image.pixels.insert(image.pixels.end(), {r, g, b});
    }
    return image;
}

void SetPixel(RgbImage& image, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 3;
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

RgbImage Noise(uint32_t w, uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbImage image = Solid(w, h, 0, 0, 0);
    for (uint8_t& v : image.pixels) {
        v = static_cast<uint8_t>(rng());
    }
    return image;
}

}  // namespace

// 2 x 2 images differing in one pixel, worked by hand:
//   grey 110 against 100: luma differs by 10, MSE = 10^2 / 4 = 25,
//     PSNR = 10 log10(255^2 / 25) = 10 log10(2601) = 34.1514 dB;
//   red (255, 0, 0) against black: luma differs by 0.299 * 255 = 76.245, MSE = 76.245^2 / 4
//     = 1453.3256, PSNR = 10 log10(65025 / 1453.3256) = 16.5071 dB (green or blue would differ:
//     the weights are BT.601 luma, not a mean of the channels).
TEST(ToolMetrics, PsnrOfTinyImagesByHand) {
    RgbImage grey = Solid(2, 2, 100, 100, 100);
    RgbImage brighter = grey;
    SetPixel(brighter, 1, 0, 110, 110, 110);
    EXPECT_NEAR(LumaPsnr(brighter, grey), 34.1514, 1e-4);
    EXPECT_NEAR(LumaPsnr(grey, brighter), 34.1514, 1e-4);

    RgbImage black = Solid(2, 2, 0, 0, 0);
    RgbImage red = black;
    SetPixel(red, 0, 1, 255, 0, 0);
    EXPECT_NEAR(LumaPsnr(red, black), 16.5071, 1e-4);
    RgbImage blue = black;
    SetPixel(blue, 0, 1, 0, 0, 255);
    // 0.114 * 255 = 29.07: MSE 211.2662, 10 log10(65025 / 211.2662) = 24.8825 dB.
    EXPECT_NEAR(LumaPsnr(blue, black), 24.8825, 1e-4);

    EXPECT_TRUE(std::isinf(LumaPsnr(grey, grey)));
}

// For flat images every window has no variance, so SSIM is the luminance term alone:
// (2 * 100 * 110 + C1) / (100^2 + 110^2 + C1) with C1 = (0.01 * 255)^2 = 6.5025.
TEST(ToolMetrics, SsimKnownValues) {
    const double expected = (2 * 100.0 * 110 + 6.5025) / (100.0 * 100 + 110.0 * 110 + 6.5025);
    EXPECT_NEAR(LumaSsim(Solid(16, 13, 100, 100, 100), Solid(16, 13, 110, 110, 110)), expected, 1e-9);

    RgbImage a = Noise(37, 23, 1);
    EXPECT_NEAR(LumaSsim(a, a), 1.0, 1e-9);
    RgbImage b = Noise(37, 23, 2);
    const double unrelated = LumaSsim(a, b);
    EXPECT_LT(unrelated, 0.1);
    EXPECT_NEAR(LumaSsim(b, a), unrelated, 1e-12);
    // One changed pixel of a large image: close to but below 1.
    RgbImage c = a;
    SetPixel(c, 18, 11, 255, 255, 255);
    const double nearly = LumaSsim(c, a);
    EXPECT_LT(nearly, 1.0);
    EXPECT_GT(nearly, 0.9);
    // No room for the 11 x 11 window.
    EXPECT_TRUE(std::isnan(LumaSsim(Solid(10, 40, 1, 1, 1), Solid(10, 40, 1, 1, 1))));
}

// Every pixel of the picture comes from the input (nearest-neighbour enlarged) or the output,
// in its place.
TEST(ToolCompare, HalvesOfSideBySideAndSplit) {
    const RgbImage input = Noise(5, 3, 3);
    const RgbImage output = Noise(10, 6, 4);
    const RgbImage enlarged = ScaleNearest(input, 10, 6);
    auto at = [](const RgbImage& im, uint32_t x, uint32_t y) {
        const uint8_t* p = im.pixels.data() + (static_cast<size_t>(y) * im.width + x) * 3;
        return std::vector<uint8_t>(p, p + 3);
    };
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 10; ++x) {
            ASSERT_EQ(at(enlarged, x, y), at(input, x / 2, y / 2)) << x << "," << y;
        }
    }

    RgbImage side = MakeComparePicture(input, output, CompareView::kSideBySide);
    ASSERT_EQ(side.width, 20u);
    ASSERT_EQ(side.height, 6u);
    ASSERT_EQ(side.pixels.size(), 20u * 6 * 3);
    RgbImage split = MakeComparePicture(input, output, CompareView::kSplit);
    ASSERT_EQ(split.width, 10u);
    ASSERT_EQ(split.height, 6u);
    ASSERT_EQ(split.pixels.size(), 10u * 6 * 3);
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 10; ++x) {
            EXPECT_EQ(at(side, x, y), at(enlarged, x, y)) << x << "," << y;
            EXPECT_EQ(at(side, x + 10, y), at(output, x, y)) << x << "," << y;
            EXPECT_EQ(at(split, x, y), x < 5 ? at(enlarged, x, y) : at(output, x, y)) << x << "," << y;
        }
    }
    // Same size in and out: the input itself on the left.
    RgbImage same = MakeComparePicture(output, input, CompareView::kSideBySide);
    EXPECT_EQ(same.width, 10u);
    EXPECT_EQ(at(same, 4, 2), at(ScaleNearest(output, 5, 3), 4, 2));
}

TEST(ToolProgress, BarText) {
    EXPECT_EQ(ProgressBar(0, 10, 0, 10), "[..........] 0/10 images");
    EXPECT_EQ(ProgressBar(4, 10, 2.0, 10), "[####......] 4/10 images, 2.00 images/s, 0:03 left");
    EXPECT_EQ(ProgressBar(10, 10, 400.0, 10), "[##########] 10/10 images, 0.03 images/s, 0:00 left");
    EXPECT_EQ(ProgressBar(1, 3, 3000.0, 3), "[#..] 1/3 images, 0.00 images/s, 1:40:00 left");
}
