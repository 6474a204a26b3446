// The bundled models with the bundled settings, through AlgoInit / AlgoProcess and the
// reference camera host: each plug-in runs its model over a small held-out fixture (mirror-
// padded up to the smallest frame the 488 x 488 patches allow) and must beat the baseline
// clearly: the degraded input for text and moire, bicubic x2 for RGB super-resolution; the
// bundled moire model is a colour one, so its screen photo is a colour NV12 frame, measured in
// RGB against the screen photo decoded from that frame. The
// thresholds sit well below what the models reach here, and far above what an identity or
// nearest-neighbour network gives (no gain, or a loss against bicubic).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "AlgoHandle.h"
#include "CameraHost.h"
#include "CameraHostFrame.h"
#include "FixtureImage.h"
#include "PluginRun.h"
#include "TempDir.h"
#include "VareloAlgoInterface.h"
#include "color/ColorConvert.h"

namespace {

using vtest::Plane;

constexpr uint32_t kMinSide = 456;  // one 488 x 488 patch less the 32-pixel overlap

struct ModelCase {
    const char* name;
    uint8_t algoType;
    int32_t teleMode;
    const char* settingsDir;  // under the build's configured settings
    const char* settingsFile;
    bool quant;
    const char* input;
    const char* reference;
    bool bicubicBaseline;  // else the input itself
    double minGainDb;
    bool colourFrame = false;  // an RGB fixture in an NV12 frame, measured in RGB
    // The luma moire model still shipped beside the bundled colour one: its settings.
    const char* modelName = nullptr;
    const char* imgChannel = nullptr;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

// The settings items a case changes in the bundled file.
vtest::SettingChanges ChangesOf(const ModelCase& c) {
    vtest::SettingChanges changes;
    if (c.quant) {
        changes = vtest::QuantChanges();
    }
    if (c.modelName != nullptr) {
        changes.emplace_back("ModelName", c.modelName);
    }
    if (c.imgChannel != nullptr) {
        changes.emplace_back("ImgChannel", c.imgChannel);
    }
    return changes;
}

uint32_t Process(vtest::AlgoHandle& h, vtest::CameraHostFrame& in, vtest::CameraHostFrame& out,
                 int32_t teleMode) {
    AlgoProcessParm p = vtest::ProcessParamOf(in, out, 1, teleMode);
    return h.Process(p);
}

// Text SR and moire removal: the luma plane in an NV12 frame with neutral chroma.
Plane RunLuma(vtest::AlgoHandle& h, const Plane& y) {
    const Plane padded = vtest::PadTo(y, std::max(kMinSide, y.width + y.width % 2),
                                      std::max(kMinSide, y.height + y.height % 2));
    const uint32_t w = padded.width, hh = padded.height;
    vtest::CameraHostFrame in(size_t(w) * hh * 3 / 2, true, w, hh, w, IMG_FORMAT_NV12, 1);
    vtest::CameraHostFrame out(size_t(w) * hh * 3 / 2, true, w, hh, w, IMG_FORMAT_NV12, 1);
    in.Fill(128);
    for (size_t i = 0; i < size_t(w) * hh; ++i) {
        in.Data()[i] = static_cast<uint8_t>(padded.v[i] + 0.5f);
    }
    Plane result;
    const uint32_t ret = Process(h, in, out, 0);
    EXPECT_EQ(0u, ret);
    if (ret != 0) {
        return result;
    }
    EXPECT_TRUE(out.GuardsIntact());
    result.width = w;
    result.height = hh;
    result.v.assign(out.Data(), out.Data() + size_t(w) * hh);
    return result;
}

// The RGB plane, decoded from an NV12 frame of `width` bytes a row by the library's own
// arithmetic.
Plane DecodeNv12(const uint8_t* frame, uint32_t width, uint32_t height) {
    Plane rgb;
    rgb.width = width;
    rgb.height = height;
    rgb.channels = 3;
    std::vector<char> packed(size_t(width) * height * 3);
    EXPECT_EQ(0, PLQ::ConvertNV12ToRGB(reinterpret_cast<const char*>(frame), packed.data(), int(width),
                                       int(height), int(width)));
    rgb.v.assign(reinterpret_cast<const uint8_t*>(packed.data()),
                 reinterpret_cast<const uint8_t*>(packed.data()) + packed.size());
    return rgb;
}

// Moire removal in colour: the RGB fixture as an NV12 frame (the library's RGB -> NV12), the
// result decoded back; `baseline` gets the input frame decoded the same way.
Plane RunColour(vtest::AlgoHandle& h, const Plane& rgb, Plane& baseline) {
    const Plane padded = vtest::PadTo(rgb, std::max(kMinSide, rgb.width + rgb.width % 2),
                                      std::max(kMinSide, rgb.height + rgb.height % 2));
    const uint32_t w = padded.width, hh = padded.height;
    vtest::CameraHostFrame in(size_t(w) * hh * 3 / 2, false, w, hh, w, IMG_FORMAT_NV12, 1);
    vtest::CameraHostFrame out(size_t(w) * hh * 3 / 2, false, w, hh, w, IMG_FORMAT_NV12, 1);
    std::vector<char> packed(padded.v.size());
    std::transform(padded.v.begin(), padded.v.end(), packed.begin(),
                   [](float v) { return static_cast<char>(static_cast<uint8_t>(v + 0.5f)); });
    EXPECT_EQ(
        0, PLQ::ConvertRGBToNV12(packed.data(), reinterpret_cast<char*>(in.Data()), int(w), int(hh), int(w)));
    baseline = DecodeNv12(in.Data(), w, hh);
    const uint32_t ret = Process(h, in, out, 0);
    EXPECT_EQ(0u, ret);
    if (ret != 0) {
        return Plane();
    }
    EXPECT_TRUE(out.GuardsIntact());
    return DecodeNv12(out.Data(), w, hh);
}

class BundledModels : public testing::TestWithParam<ModelCase> {};

TEST_P(BundledModels, EnhanceTheirFixture) {
    const ModelCase c = GetParam();
    vtest::TempDir tmp;
    const bool rgb = c.algoType == 2;
    const Plane input = vtest::LoadFixture(c.input, rgb || c.colourFrame ? 3 : 1);
    const Plane reference = vtest::LoadFixture(c.reference, c.colourFrame ? 3 : 1);
    Plane baseline = c.bicubicBaseline ? vtest::Luma(vtest::Bicubic2x(input)) : input;
    ASSERT_FALSE(input.v.empty() || reference.v.empty() || baseline.v.empty());
    const int liveBefore = CameraHostLiveBuffers();
    Plane output;
    {
        vtest::AlgoHandle h(vtest::SettingsDir(c.settingsDir, c.settingsFile, ChangesOf(c), tmp), c.algoType);
        ASSERT_EQ(0u, h.initResult);
        output = rgb             ? vtest::Luma(vtest::RunRgb16(h, input, c.teleMode, kMinSide))
                 : c.colourFrame ? RunColour(h, input, baseline)
                                 : RunLuma(h, input);
    }
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers());
    ASSERT_FALSE(output.v.empty());
    const double base = vtest::Psnr(reference, baseline);
    const double got = vtest::Psnr(reference, output);
    std::printf("%-22s baseline %.2f dB, model %.2f dB, gain %+.2f dB\n", c.name, base, got, got - base);
    EXPECT_GE(got - base, c.minGainDb) << "baseline " << base << " dB, model " << got << " dB";
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, BundledModels,
    testing::Values(ModelCase{"TextFloat", 1, 0, "", "textSRconfig.xml", false, "text_degraded.png",
                              "text_clean.png", false, 2.5},
                    ModelCase{"TextQuant", 1, 0, "", "textSRconfig.xml", true, "text_degraded.png",
                              "text_clean.png", false, 2.5},
                    ModelCase{"MoireColour", 3, 0, "demoire/", "textSRconfig.xml", false,
                              "moire_colour_input.png", "moire_colour_clean.png", false, 1.5, true},
                    ModelCase{"MoireLuma", 3, 0, "demoire/", "textSRconfig.xml", false, "moire_input.png",
                              "moire_clean.png", false, 3.0, false, "demoire_fp.bin", "1"},
                    ModelCase{"RgbQuad", 2, 1, "", "rgbSRconfig.xml", false, "quad_lr.png", "rgb_hr_luma.png",
                              true, 0.5},
                    ModelCase{"RgbRemosaic", 2, 2, "", "rgbSRconfig.xml", false, "remosaic_lr.png",
                              "rgb_hr_luma.png", true, 0.3}),
    [](const testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

}  // namespace
