// The bundled moiré model (the colour path) must leave alone what has no moiré: flat grey
// frames and camera colours stay flat, in luma and chroma, and a clean photograph comes back
// close to itself. Each frame goes through AlgoInit / AlgoProcess and the reference camera host
// as an NV12 frame of two patches across.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "AlgoHandle.h"
#include "CameraHostFrame.h"
#include "FixtureImage.h"
#include "FlatFills.h"
#include "PluginRun.h"
#include "TempDir.h"
#include "VareloAlgoInterface.h"
#include "color/ColorConvert.h"

namespace {

using vtest::Plane;

constexpr uint32_t kWidth = 640;  // two 488 x 488 patches across, one down
constexpr uint32_t kHeight = 480;
constexpr size_t kLuma = size_t(kWidth) * kHeight;

class MoireDoNoHarm : public testing::Test {
  protected:
    void SetUp() override {
        handle_ = std::make_unique<vtest::AlgoHandle>(
            vtest::SettingsDir("demoire/", "textSRconfig.xml", false, tmp_), 3);
        ASSERT_EQ(0u, handle_->initResult);
    }

  public:
    // The output frame of `in` (kWidth x kHeight NV12), empty on failure.
    std::vector<uint8_t> Run(const std::vector<uint8_t>& frame) {
        vtest::CameraHostFrame in(kLuma * 3 / 2, false, kWidth, kHeight, kWidth, IMG_FORMAT_NV12, 1);
        vtest::CameraHostFrame out(kLuma * 3 / 2, false, kWidth, kHeight, kWidth, IMG_FORMAT_NV12, 1);
        std::copy(frame.begin(), frame.end(), in.Data());
        AlgoProcessParm p = vtest::ProcessParamOf(in, out, 1, 0);
        const uint32_t ret = handle_->Process(p);
        EXPECT_EQ(0u, ret);
        if (ret != 0) {
            return {};
        }
        return std::vector<uint8_t>(out.Data(), out.Data() + kLuma * 3 / 2);
    }

  private:
    vtest::TempDir tmp_;
    std::unique_ptr<vtest::AlgoHandle> handle_;
};

// The saturated fills, a case of their own: a model tuned on photographs and screens alone
// puts a luma texture of several levels on them (green came back 4 levels up with a texture
// of 130 ... 143); the bundled model is tuned with flat fills as their own target.
bool Saturated(const vtest::FlatFill& f) {
    const std::string name = f.name;
    return name == "green" || name == "blue" || name == "purple";
}

// Every luma and chroma sample of each fill within 3 levels of the input's, each plane's mean
// within 2.
void ExpectFlat(MoireDoNoHarm& t, bool saturated) {
    for (const vtest::FlatFill& f : vtest::FlatFills()) {
        if (Saturated(f) != saturated) {
            continue;
        }
        const vtest::Yuv c = vtest::FromRgb(f.r, f.g, f.b);
        std::vector<uint8_t> frame(kLuma * 3 / 2, c.y);
        for (size_t i = kLuma; i < frame.size(); i += 2) {
            frame[i] = c.u;
            frame[i + 1] = c.v;
        }
        const std::vector<uint8_t> out = t.Run(frame);
        ASSERT_FALSE(out.empty()) << f.name;
        const struct {
            const char* plane;
            vtest::Spread s;
            int want;
        } planes[] = {{"Y", vtest::Measure(out.data(), out.data() + kLuma), c.y},
                      {"U", vtest::Measure(out.data() + kLuma, out.data() + out.size(), 2), c.u},
                      {"V", vtest::Measure(out.data() + kLuma + 1, out.data() + out.size(), 2), c.v}};
        for (const auto& p : planes) {
            std::printf("%-9s %s %3d -> mean %.2f, %d ... %d\n", f.name, p.plane, p.want, p.s.mean, p.s.lo,
                        p.s.hi);
            EXPECT_NEAR(p.s.mean, p.want, 2.0) << f.name << " " << p.plane;
            EXPECT_GE(p.s.lo, p.want - 3) << f.name << " " << p.plane;
            EXPECT_LE(p.s.hi, p.want + 3) << f.name << " " << p.plane;
        }
    }
}

TEST_F(MoireDoNoHarm, FlatFramesStayFlat) {
    ExpectFlat(*this, false);
}

TEST_F(MoireDoNoHarm, SaturatedFillsStayFlat) {
    ExpectFlat(*this, true);
}

// The clean photograph of the colour fixture (no screen, no moiré) comes back close to its own
// frame: RGB PSNR of the output against the input frame, both decoded by the library.
TEST_F(MoireDoNoHarm, CleanPhotoComesBackClose) {
    const Plane photo = vtest::LoadFixture("moire_colour_clean.png", 3);
    ASSERT_FALSE(photo.v.empty());
    const Plane padded = vtest::PadTo(photo, kWidth, kHeight);
    std::vector<char> rgb(padded.v.size());
    std::transform(padded.v.begin(), padded.v.end(), rgb.begin(),
                   [](float v) { return static_cast<char>(static_cast<uint8_t>(v + 0.5f)); });
    std::vector<uint8_t> frame(kLuma * 3 / 2);
    ASSERT_EQ(
        0, PLQ::ConvertRGBToNV12(rgb.data(), reinterpret_cast<char*>(frame.data()), kWidth, kHeight, kWidth));
    const std::vector<uint8_t> out = Run(frame);
    ASSERT_FALSE(out.empty());
    auto decode = [](const std::vector<uint8_t>& nv12) {
        Plane p;
        p.width = kWidth;
        p.height = kHeight;
        p.channels = 3;
        std::vector<char> packed(kLuma * 3);
        EXPECT_EQ(0, PLQ::ConvertNV12ToRGB(reinterpret_cast<const char*>(nv12.data()), packed.data(), kWidth,
                                           kHeight, kWidth));
        p.v.assign(reinterpret_cast<const uint8_t*>(packed.data()),
                   reinterpret_cast<const uint8_t*>(packed.data()) + packed.size());
        return p;
    };
    const double psnr = vtest::Psnr(decode(frame), decode(out));
    std::printf("clean photo: %.2f dB RGB against its own frame\n", psnr);
    EXPECT_GE(psnr, 35.0);
}

}  // namespace
