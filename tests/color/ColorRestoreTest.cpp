// The RGB-to-NV conversion that restores what the 8-bit conversions took: every byte against
// the exact value written out in double precision, the plain conversion's bytes where there
// is nothing to restore, the mean luma of an identity round trip, and the refused parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ColorTestUtil.h"
#include "LogCapture.h"
#include "color/ColorConvert.h"
#include "color/ColorRestore.h"

namespace PLQ {
namespace {

const char* C(const std::vector<uint8_t>& v) {
    return reinterpret_cast<const char*>(v.data());
}
char* C(std::vector<uint8_t>& v) {
    return reinterpret_cast<char*>(v.data());
}

// The fraction of a level that the YUV-to-RGB floor drops from each sample (0 when clamped).
void Fractions(int y, int u, int v, double f[3]) {
    const double exact[3] = {y + 1434.0 * (v - 128) / 1024,
                             y - (348.0 * (u - 128) + 727.0 * (v - 128)) / 1024,
                             y + 1813.0 * (u - 128) / 1024};
    for (int c = 0; c < 3; ++c) {
        f[c] = exact[c] < 0 || exact[c] >= 256 ? 0.0 : exact[c] - std::floor(exact[c]);
    }
}

struct Frames {
    int inW, inH, inStep, scale, outStep;
};

// Random source frames (with chroma that clamps, too) and random RGB of scale times the size.
void CheckAgainstExactValues(const Frames& g, bool vFirst, bool half, uint32_t seed) {
    const int w = g.inW * g.scale, h = g.inH * g.scale;
    std::vector<uint8_t> src =
        vtest::RandomBytes<uint8_t>(static_cast<size_t>(g.inStep) * g.inH * 3 / 2, seed);
    std::vector<uint8_t> rgb = vtest::RandomBytes<uint8_t>(static_cast<size_t>(w) * h * 3, seed + 1);
    std::vector<uint8_t> out(static_cast<size_t>(g.outStep) * h * 3 / 2, 0x5C);
    const NVSource s{C(src), g.inW, g.inH, g.inStep, vFirst};
    ASSERT_EQ(0, ConvertRGBToNVRestored(C(rgb), C(out), w, h, g.outStep, vFirst, s, half));
    const uint8_t* srcUV = src.data() + static_cast<size_t>(g.inStep) * g.inH;
    const uint8_t* outUV = out.data() + static_cast<size_t>(g.outStep) * h;
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            double sum[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const int px = x + k % 2, py = y + k / 2, sx = px / g.scale, sy = py / g.scale;
                const uint8_t* pair = srcUV + (sy / 2) * g.inStep + (sx & ~1);
                double f[3];
                Fractions(src[sy * g.inStep + sx], pair[vFirst ? 1 : 0], pair[vFirst ? 0 : 1], f);
                double c[3];
                for (int i = 0; i < 3; ++i) {
                    c[i] = rgb[(py * w + px) * 3 + i] + f[i] + (half ? 0.5 : 0.0);
                    sum[i] += c[i];
                }
                const int want = vtest::ClampByte(
                    static_cast<int>(std::floor((77 * c[0] + 150 * c[1] + 29 * c[2]) / 256 + 0.5)));
                ASSERT_EQ(want, out[py * g.outStep + px]) << "luma x " << px << " y " << py;
            }
            // The half level adds 0.5 to each of the four pixels' samples: 2 to every sum.
            const double hs = half ? 2.0 : 0.0;
            const int u = vtest::ClampByte(static_cast<int>(
                std::floor((-43 * (sum[0] - hs) - 85 * (sum[1] - hs) + 128 * (sum[2] - hs)) / 1024 + 128.5)));
            const int v = vtest::ClampByte(static_cast<int>(
                std::floor((128 * (sum[0] - hs) - 107 * (sum[1] - hs) - 21 * (sum[2] - hs)) / 1024 + 128.5)));
            const uint8_t* pair = outUV + (y / 2) * g.outStep + x;
            ASSERT_EQ(vFirst ? v : u, pair[0]) << "chroma x " << x << " y " << y;
            ASSERT_EQ(vFirst ? u : v, pair[1]) << "chroma x " << x << " y " << y;
        }
        for (int x = w; x < g.outStep; ++x) {
            ASSERT_EQ(0x5C, out[y * g.outStep + x]) << "row gap written at y " << y;
        }
    }
}

TEST(RGBToNVRestored, EveryByteIsTheExactValueRounded) {
    const Frames cases[] = {{2, 2, 2, 1, 2}, {10, 6, 12, 2, 24}, {14, 4, 14, 3, 46}, {40, 8, 40, 2, 80}};
    uint32_t seed = 1;
    for (const Frames& g : cases) {
        for (const bool vFirst : {false, true}) {
            for (const bool half : {false, true}) {
                SCOPED_TRACE("source " + std::to_string(g.inW) + " x " + std::to_string(g.inH) + " scale " +
                             std::to_string(g.scale) + (vFirst ? " NV21" : " NV12") + (half ? " half" : ""));
                CheckAgainstExactValues(g, vFirst, half, seed += 7);
            }
        }
    }
}

// Neutral chroma loses nothing on the way in: without the half level the bytes are those of
// the plain conversion.
TEST(RGBToNVRestored, NeutralSourceGivesThePlainConversion) {
    const int inW = 12, inH = 6, w = 24, h = 12;
    std::vector<uint8_t> src = vtest::RandomBytes<uint8_t>(static_cast<size_t>(inW) * inH * 3 / 2, 5);
    std::fill(src.begin() + inW * inH, src.end(), 128);
    const std::vector<uint8_t> rgb = vtest::RandomBytes<uint8_t>(static_cast<size_t>(w) * h * 3, 6);
    for (const bool vFirst : {false, true}) {
        std::vector<uint8_t> got(static_cast<size_t>(w) * h * 3 / 2), want(got.size());
        ASSERT_EQ(0, ConvertRGBToNVRestored(C(rgb), C(got), w, h, w, vFirst, {C(src), inW, inH, inW, vFirst},
                                            false));
        ASSERT_EQ(0, (vFirst ? ConvertRGBToNV21 : ConvertRGBToNV12)(C(rgb), C(want), w, h, w));
        EXPECT_EQ(want, got) << (vFirst ? "NV21" : "NV12");
    }
}

// An identity 2x network (nearest neighbour) after the floor of the way in, and a writer that
// truncates values lying in [v, v + 1): the luma of the way back is the source luma on
// average, where the plain conversion is about a level dark.
TEST(RGBToNVRestored, IdentityRoundTripKeepsTheMeanLuma) {
    const int inW = 64, inH = 32, w = 128, h = 64;
    const std::vector<uint8_t> src = vtest::InGamutNV12(inW, inH, inW, 9);
    std::vector<uint8_t> rgbIn(static_cast<size_t>(inW) * inH * 3);
    ASSERT_EQ(0, ConvertNV21ToRGB(C(src), C(rgbIn), inW, inH, inW));
    std::mt19937 rng(10);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // A float output that the writer truncates: the value plus up to one level less.
                const int v = rgbIn[((y / 2) * inW + x / 2) * 3 + c];
                rgb[(y * w + x) * 3 + c] = static_cast<uint8_t>(v - (v > 0 && rng() % 2 ? 1 : 0));
            }
        }
    }
    std::vector<uint8_t> restored(static_cast<size_t>(w) * h * 3 / 2), plain(restored.size());
    ASSERT_EQ(
        0, ConvertRGBToNVRestored(C(rgb), C(restored), w, h, w, true, {C(src), inW, inH, inW, true}, true));
    ASSERT_EQ(0, ConvertRGBToNV21(C(rgb), C(plain), w, h, w));
    double errRestored = 0, errPlain = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int want = src[(y / 2) * inW + x / 2];
            errRestored += restored[y * w + x] - want;
            errPlain += plain[y * w + x] - want;
        }
    }
    errRestored /= w * h;
    errPlain /= w * h;
    EXPECT_LT(std::fabs(errRestored), 0.1) << "plain " << errPlain;
    EXPECT_LT(errPlain, -0.6);
}

TEST(RGBToNVRestored, RefusesFramesThatDoNotMatch) {
    std::vector<uint8_t> src(8 * 4 * 3 / 2, 128), rgb(16 * 8 * 3), out(16 * 8 * 3 / 2);
    const NVSource good{C(src), 8, 4, 8, true};
    struct Case {
        const char* what;
        const char* rgb;
        int width, height, step;
        NVSource source;
    };
    const Case cases[] = {
        {"null RGB", nullptr, 16, 8, 16, good},
        {"null source", C(rgb), 16, 8, 16, {nullptr, 8, 4, 8, true}},
        {"odd width", C(rgb), 15, 8, 16, good},
        {"short step", C(rgb), 16, 8, 14, good},
        {"not a multiple", C(rgb), 12, 8, 16, good},
        {"two scales", C(rgb), 16, 4, 16, good},
        {"odd source", C(rgb), 16, 8, 16, {C(src), 8, 3, 8, true}},
    };
    for (const Case& c : cases) {
        vtest::LogCapture cap;
        EXPECT_EQ(-1, ConvertRGBToNVRestored(c.rgb, C(out), c.width, c.height, c.step, true, c.source, true))
            << c.what;
        ASSERT_EQ(1u, cap.Lines().size()) << c.what << cap.Dump();
        EXPECT_TRUE(cap.Has("ConvertRGBToNVRestored() Invalid param: ")) << cap.Dump();
    }
}

}  // namespace
}  // namespace PLQ
