// The bundled text model must leave alone what needs no help: a flat grey frame stays flat
// at its level, flat colour fills keep their luma, and a clean page (a small held-out
// fixture: dark text with digits on light paper, and white text on a coloured ground) keeps
// its characters. Each frame goes through AlgoInit / AlgoProcess and the reference camera
// host as an NV12 frame of two patches across, so that the seam between patches is checked
// as well; float and 8-bit variants alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AlgoHandle.h"
#include "CameraHost.h"
#include "CameraHostFrame.h"
#include "FixtureImage.h"
#include "FlatFills.h"
#include "PluginRun.h"
#include "TempDir.h"
#include "VareloAlgoInterface.h"

namespace {

using vtest::Plane;

constexpr uint32_t kWidth = 640;  // two 488 x 488 patches across, one down
constexpr uint32_t kHeight = 480;
// text_page_clean.png (tools/eval/make_fixtures.py): its top half ink 20 on paper 245, its
// bottom half ink 255 on the luma of (200, 44, 44), 91. Midpoints between the two levels:
constexpr int kCleanMidDark = (20 + 245) / 2;
constexpr int kCleanMidLight = (91 + 255) / 2;

// One NV12 frame of kWidth x kHeight: `luma` (kWidth * kHeight samples) over a uniform
// chroma; returns the output luma, empty on failure.
std::vector<uint8_t> RunNv12(vtest::AlgoHandle& h, const std::vector<uint8_t>& luma, uint8_t u, uint8_t v) {
    const size_t n = size_t(kWidth) * kHeight;
    vtest::CameraHostFrame in(n * 3 / 2, true, kWidth, kHeight, kWidth, IMG_FORMAT_NV12, 1);
    vtest::CameraHostFrame out(n * 3 / 2, true, kWidth, kHeight, kWidth, IMG_FORMAT_NV12, 1);
    std::copy(luma.begin(), luma.end(), in.Data());
    for (size_t i = n; i < n * 3 / 2; i += 2) {
        in.Data()[i] = u;
        in.Data()[i + 1] = v;
    }
    AlgoProcessParm p = vtest::ProcessParamOf(in, out, 1, 0);
    const uint32_t ret = h.Process(p);
    EXPECT_EQ(0u, ret);
    EXPECT_TRUE(out.GuardsIntact());
    if (ret != 0) {
        return {};
    }
    return std::vector<uint8_t>(out.Data(), out.Data() + n);
}

class TextDoNoHarm : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        handle_ = std::make_unique<vtest::AlgoHandle>(
            vtest::SettingsDir("", "textSRconfig.xml", GetParam(), tmp_), 1);
        ASSERT_EQ(0u, handle_->initResult);
    }
    vtest::TempDir tmp_;
    std::unique_ptr<vtest::AlgoHandle> handle_;
};

// Grey levels and camera colours (flat fills): every output sample within 3 levels of the
// input's luma, the mean within 2. The previous model turned grey 128 into a texture of
// 64 ... 143 around 101, and the luma of (200, 44, 44), 91, into 60.
TEST_P(TextDoNoHarm, FlatFramesStayFlat) {
    for (const vtest::FlatFill& f : vtest::FlatFills()) {
        const vtest::Yuv c = vtest::FromRgb(f.r, f.g, f.b);
        const std::vector<uint8_t> out =
            RunNv12(*handle_, std::vector<uint8_t>(size_t(kWidth) * kHeight, c.y), c.u, c.v);
        ASSERT_FALSE(out.empty()) << f.name;
        const vtest::Spread s = vtest::Measure(out.data(), out.data() + out.size());
        std::printf("%-9s luma %3d -> mean %.2f, %d ... %d\n", f.name, c.y, s.mean, s.lo, s.hi);
        EXPECT_NEAR(s.mean, c.y, 2.0) << f.name;
        EXPECT_GE(s.lo, c.y - 3) << f.name;
        EXPECT_LE(s.hi, c.y + 3) << f.name;
    }
}

// A clean page comes back with its characters: the samples on the ink side of the midpoint
// between ground and ink stay on it (a letter that gains or loses a stroke flips hundreds of
// them), and the page as a whole changes little.
TEST_P(TextDoNoHarm, CleanPageKeepsItsCharacters) {
    const Plane page = vtest::LoadFixture("text_page_clean.png", 1);
    ASSERT_FALSE(page.v.empty());
    ASSERT_LE(page.width, kWidth);
    ASSERT_LE(page.height, kHeight);
    const Plane padded = vtest::PadTo(page, kWidth, kHeight);
    std::vector<uint8_t> in(padded.v.size());
    std::transform(padded.v.begin(), padded.v.end(), in.begin(),
                   [](float v) { return static_cast<uint8_t>(v + 0.5f); });
    const std::vector<uint8_t> out = RunNv12(*handle_, in, 128, 128);
    ASSERT_FALSE(out.empty());
    size_t flipped = 0, ink = 0;
    double sq = 0;
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) {
            const size_t i = size_t(y) * kWidth + x;
            const bool dark = y < page.height / 2;
            const int mid = dark ? kCleanMidDark : kCleanMidLight;
            const bool a = dark ? in[i] < mid : in[i] > mid;
            const bool b = dark ? out[i] < mid : out[i] > mid;
            ink += a;
            flipped += a != b;
            const double d = double(out[i]) - in[i];
            sq += d * d;
        }
    }
    const double mse = sq / (double(page.width) * page.height);
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
    std::printf("clean page: %zu of %zu ink samples flipped, PSNR %.2f dB against the input\n", flipped, ink,
                psnr);
    EXPECT_LE(double(flipped), 0.01 * double(ink));
    EXPECT_GE(psnr, 40.0);
}

INSTANTIATE_TEST_SUITE_P(Variants, TextDoNoHarm, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Quant" : "Float"; });

}  // namespace
