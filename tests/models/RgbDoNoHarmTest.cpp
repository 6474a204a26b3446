// The bundled RGB super-resolution models, in both tele modes and with the bundled settings,
// must leave alone what needs no help: flat grey and flat colour fills come back flat at
// their level (float models on 16-bit frames per channel, 8-bit variants on NV21 frames per
// plane), and a clean frame (the held-out crops of the fixture gain test, 2 x 2 box-binned
// without noise) comes back at least as close to the photograph as bicubic, in luma PSNR.
// A network that smooths clean detail as noise, or shifts a saturated colour, fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AlgoHandle.h"
#include "CameraHost.h"
#include "CameraHostFrame.h"
#include "FixtureImage.h"
#include "PluginRun.h"
#include "TempDir.h"
#include "VareloAlgoInterface.h"

namespace {

using vtest::Plane;

constexpr uint32_t kSide = 456;  // one 488 x 488 patch less the 32-pixel overlap
constexpr uint8_t kRgbAlgo = 2;

struct Fill {
    const char* name;
    int r, g, b;
};

constexpr Fill kFills[] = {{"grey 128", 128, 128, 128}, {"grey 32", 32, 32, 32}, {"grey 224", 224, 224, 224},
                           {"white", 255, 255, 255},    {"black", 0, 0, 0},      {"red", 200, 44, 44},
                           {"green", 44, 200, 44},      {"blue", 40, 90, 200},   {"yellow", 230, 200, 40},
                           {"purple", 120, 40, 160}};

struct Spread {
    double mean = 0;
    double lo = 1e9, hi = -1e9;
};

// Mean, minimum and maximum of every `stride`-th sample from `first`.
template <typename T>
Spread Measure(const std::vector<T>& v, size_t first, size_t stride) {
    Spread s;
    double sum = 0;
    size_t n = 0;
    for (size_t i = first; i < v.size(); i += stride, ++n) {
        sum += double(v[i]);
        s.lo = std::min(s.lo, double(v[i]));
        s.hi = std::max(s.hi, double(v[i]));
    }
    s.mean = sum / double(std::max<size_t>(n, 1));
    return s;
}

void ExpectFlat(const Spread& s, double level, const std::string& what) {
    std::printf("%-24s %6.2f -> mean %7.2f, %7.2f ... %7.2f\n", what.c_str(), level, s.mean, s.lo, s.hi);
    EXPECT_NEAR(s.mean, level, 2.0) << what;
    EXPECT_GE(s.lo, level - 3.0) << what;
    EXPECT_LE(s.hi, level + 3.0) << what;
}

struct Mode {
    const char* name;
    int32_t teleMode;
};

void PrintTo(const Mode& m, std::ostream* os) {
    *os << m.name;
}

class RgbDoNoHarm : public testing::TestWithParam<Mode> {};

// Float models, 16-bit frames: each output channel at the fill's level.
TEST_P(RgbDoNoHarm, FlatFramesStayFlat) {
    vtest::TempDir tmp;
    vtest::AlgoHandle h(vtest::SettingsDir("", "rgbSRconfig.xml", false, tmp), kRgbAlgo);
    ASSERT_EQ(0u, h.initResult);
    for (const Fill& f : kFills) {
        Plane in;
        in.width = in.height = kSide;
        in.channels = 3;
        in.v.resize(size_t(kSide) * kSide * 3);
        for (size_t i = 0; i < in.v.size(); i += 3) {
            in.v[i] = float(f.r);
            in.v[i + 1] = float(f.g);
            in.v[i + 2] = float(f.b);
        }
        const Plane out = vtest::RunRgb16(h, in, GetParam().teleMode, kSide);
        ASSERT_FALSE(out.v.empty()) << f.name;
        const int level[3] = {f.r, f.g, f.b};
        for (int c = 0; c < 3; ++c) {
            ExpectFlat(Measure(out.v, c, 3), level[c], std::string(f.name) + " channel " + "RGB"[c]);
        }
    }
}

// 8-bit variants, NV21 frames (the CPU path of 8-bit frames): the luma and both chroma planes
// of the output at the input's values.
TEST_P(RgbDoNoHarm, FlatFramesStayFlatInEightBitVariant) {
    vtest::TempDir tmp;
    vtest::AlgoHandle h(vtest::SettingsDir("", "rgbSRconfig.xml", true, tmp), kRgbAlgo);
    ASSERT_EQ(0u, h.initResult);
    const size_t n = size_t(kSide) * kSide, n2 = 4 * n;
    for (const Fill& f : kFills) {
        // BT.601 full range, as the library's NV frames carry camera colour.
        const double y = 0.299 * f.r + 0.587 * f.g + 0.114 * f.b;
        auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
        const uint8_t yuv[3] = {byte(y), byte(128.0 + (f.b - y) * 0.564), byte(128.0 + (f.r - y) * 0.713)};
        vtest::CameraHostFrame in(n * 3 / 2, true, kSide, kSide, kSide, IMG_FORMAT_NV21, 3);
        vtest::CameraHostFrame out(n2 * 3 / 2, true, 2 * kSide, 2 * kSide, 2 * kSide, IMG_FORMAT_NV21, 3);
        std::fill(in.Data(), in.Data() + n, yuv[0]);
        for (size_t i = n; i < n * 3 / 2; i += 2) {
            in.Data()[i] = yuv[2];  // NV21: V first
            in.Data()[i + 1] = yuv[1];
        }
        AlgoProcessParm p = vtest::ProcessParamOf(in, out, 1, GetParam().teleMode);
        ASSERT_EQ(0u, h.Process(p)) << f.name;
        EXPECT_TRUE(out.GuardsIntact());
        const std::vector<uint8_t> o(out.Data(), out.Data() + n2 * 3 / 2);
        const std::vector<uint8_t> luma(o.begin(), o.begin() + n2), chroma(o.begin() + n2, o.end());
        ExpectFlat(Measure(luma, 0, 1), yuv[0], std::string(f.name) + " Y");
        ExpectFlat(Measure(chroma, 0, 2), yuv[2], std::string(f.name) + " V");
        ExpectFlat(Measure(chroma, 1, 2), yuv[1], std::string(f.name) + " U");
    }
}

// A clean frame at the bundled settings: the model's luma PSNR against the photograph not
// below bicubic's.
TEST_P(RgbDoNoHarm, CleanFrameNotBelowBicubic) {
    const Plane input = vtest::LoadFixture("rgb_clean_lr.png", 3);
    const Plane reference = vtest::LoadFixture("rgb_hr_luma.png", 1);
    ASSERT_FALSE(input.v.empty() || reference.v.empty());
    vtest::TempDir tmp;
    vtest::AlgoHandle h(vtest::SettingsDir("", "rgbSRconfig.xml", false, tmp), kRgbAlgo);
    ASSERT_EQ(0u, h.initResult);
    const Plane out = vtest::RunRgb16(h, input, GetParam().teleMode, kSide);
    ASSERT_FALSE(out.v.empty());
    const double base = vtest::Psnr(reference, vtest::Luma(vtest::Bicubic2x(input)));
    const double got = vtest::Psnr(reference, vtest::Luma(out));
    std::printf("clean frame: bicubic %.2f dB, model %.2f dB, gain %+.2f dB\n", base, got, got - base);
    EXPECT_GE(got, base);
}

std::string ModeName(const testing::TestParamInfo<Mode>& i) {
    return std::string(i.param.name);
}

INSTANTIATE_TEST_SUITE_P(Modes, RgbDoNoHarm, testing::Values(Mode{"TeleQuad", 1}, Mode{"TeleRemosaic", 2}),
                         ModeName);

}  // namespace
