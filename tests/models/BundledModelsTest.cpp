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
#include <fstream>
#include <sstream>
#include <string>

#include "AlgoHandle.h"
#include "CameraHost.h"
#include "CameraHostFrame.h"
#include "FixtureImage.h"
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

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bundled settings directory, or a copy of it with the quantised variant switched on.
std::string SettingsFor(const ModelCase& c, const vtest::TempDir& tmp) {
    const std::string dir = std::string(VARELO_BINARY_DIR) + "/config/" + c.settingsDir;
    if (!c.quant && c.modelName == nullptr) {
        return dir;
    }
    std::string xml = ReadText(dir + c.settingsFile);
    const std::pair<std::string, const char*> changes[] = {{"quantitativeNetwork", c.quant ? "1" : nullptr},
                                                           {"QuantNet", c.quant ? "1" : nullptr},
                                                           {"ModelName", c.modelName},
                                                           {"ImgChannel", c.imgChannel}};
    for (const auto& [key, to] : changes) {
        for (size_t at = xml.find("<" + key + ">"); to != nullptr && at != std::string::npos;
             at = xml.find("<" + key + ">", at + 1)) {
            const size_t value = at + key.size() + 2;
            xml.replace(value, xml.find('<', value) - value, to);
        }
    }
    std::ofstream(tmp.Path() + c.settingsFile) << xml;
    return tmp.Path();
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

// RGB SR: a 16-bit frame of 14-bit samples in the camera's BGR order; the luma of the 2x result.
Plane RunRgb(vtest::AlgoHandle& h, const Plane& rgb, int32_t teleMode) {
    const Plane padded = vtest::PadTo(rgb, kMinSide, kMinSide);
    const uint32_t w = padded.width, hh = padded.height;
    vtest::CameraHostFrame in(size_t(w) * hh * 6, false, w, hh, w, IMG_FORMAT_RGB_U16, 3);
    vtest::CameraHostFrame out(size_t(w) * hh * 24, false, 2 * w, 2 * hh, 2 * w, IMG_FORMAT_RGB_U16, 3);
    uint16_t* src = reinterpret_cast<uint16_t*>(in.Data());
    for (size_t i = 0; i < size_t(w) * hh; ++i) {
        for (int c = 0; c < 3; ++c) {
            const unsigned v = static_cast<unsigned>(padded.v[i * 3 + 2 - c] + 0.5f);
            src[i * 3 + c] = static_cast<uint16_t>((v * 16383u + 127u) / 255u);
        }
    }
    Plane result;
    const uint32_t ret = Process(h, in, out, teleMode);
    EXPECT_EQ(0u, ret);
    if (ret != 0) {
        return result;
    }
    EXPECT_TRUE(out.GuardsIntact());
    Plane up;
    up.width = 2 * w;
    up.height = 2 * hh;
    up.channels = 3;
    up.v.resize(size_t(up.width) * up.height * 3);
    const uint16_t* dst = reinterpret_cast<const uint16_t*>(out.Data());
    for (size_t i = 0; i < size_t(up.width) * up.height; ++i) {
        for (int c = 0; c < 3; ++c) {
            up.v[i * 3 + c] = float(std::min<uint16_t>(dst[i * 3 + 2 - c], 16383)) * (255.0f / 16383.0f);
        }
    }
    return vtest::Luma(up);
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
        vtest::AlgoHandle h(SettingsFor(c, tmp), c.algoType);
        ASSERT_EQ(0u, h.initResult);
        output = rgb             ? RunRgb(h, input, c.teleMode)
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
