// Frames, settings files and checks for the luma plug-in tests (text super-resolution and
// moiré removal) driven with the reference camera host and the identity models.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "CameraHostFrame.h"
#include "SettingsXml.h"
#include "TempDir.h"
#include "VareloAlgoInterface.h"

namespace vtest {

// One 4:2:0 frame in a camera-host buffer, with guard bytes before and after it.
class CameraFrame : public CameraHostFrame {
  public:
    CameraFrame(uint32_t width, uint32_t height, uint32_t stride, uint32_t format)
        : CameraHostFrame(static_cast<size_t>(stride) * height * 3 / 2, true, width, height, stride, format,
                          1) {}

    size_t LumaBytes() const { return static_cast<size_t>(img.strideWidth) * img.height; }

    // Random samples over the whole frame, row gaps included.
    void FillRandom(uint32_t seed) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < Bytes(); ++i) {
            Data()[i] = static_cast<uint8_t>(rng());
        }
    }
    bool AllBytesAre(uint8_t value) const {
        for (size_t i = 0; i < Bytes(); ++i) {
            if (Data()[i] != value) {
                return false;
            }
        }
        return true;
    }
};

// The output of an identity network over `in`: every luma sample within 1 of the input's,
// the luma rows' gaps beyond `width` unwritten, the chroma plane identical, and nothing
// written outside the frame.
inline void ExpectIdentityFrame(const CameraFrame& in, const CameraFrame& out) {
    const uint32_t w = in.img.width, h = in.img.height, stride = in.img.strideWidth;
    size_t off = 0, gapWritten = 0;
    int64_t firstOff = -1;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < stride; ++x) {
            const size_t i = static_cast<size_t>(y) * stride + x;
            const int a = in.Data()[i], b = out.Data()[i];
            if (x < w && (a - b > 1 || b - a > 1)) {
                if (firstOff < 0) {
                    firstOff = static_cast<int64_t>(i);
                }
                ++off;
            }
            if (x >= w && b != kUnwrittenByte) {
                ++gapWritten;
            }
        }
    }
    EXPECT_EQ(0u, off) << "luma samples off by more than 1; first at x " << firstOff % stride << " y "
                       << firstOff / stride;
    EXPECT_EQ(0u, gapWritten) << "bytes beyond width written in the luma rows";
    EXPECT_EQ(0, std::memcmp(in.Data() + in.LumaBytes(), out.Data() + out.LumaBytes(), in.LumaBytes() / 2))
        << "chroma plane differs";
    EXPECT_TRUE(in.GuardsIntact());
    EXPECT_TRUE(out.GuardsIntact()) << "bytes outside the output frame written";
}

inline AlgoProcessParm ProcessParam(CameraFrame& in, CameraFrame& out, int32_t frameNum = 1) {
    return ProcessParamOf(in, out, frameNum);
}

using Settings = SettingsItems;

// The host's text super-resolution settings, float model.
inline Settings TextSettings() {
    return {{"NetInputH", "488"},
            {"NetInputW", "488"},
            {"NetOutputH", "488"},
            {"NetOutputW", "488"},
            {"overrideH", "32"},
            {"overrideW", "32"},
            {"quantitativeNetwork", "0"},
            {"ModelPath", std::string(VARELO_TEST_MODEL_DIR) + "/TextSR/"},
            {"ModelName", "text_enhance_fp.bin"},
            {"ModelNameQuant", "text_enhance_quant.bin"}};
}

// The host's moiré-removal settings.
inline Settings DeMoireSettingsFile() {
    Settings s = TextSettings();
    s[7].second = std::string(VARELO_TEST_MODEL_DIR) + "/DeMoire/";
    s[8].second = "demoire_fp.bin";
    s[9].second = "demoire_quant.bin";
    return s;
}

inline Settings With(Settings s, const std::string& key, const std::string& value) {
    SetItem(s, key, value);
    return s;
}

// Writes <dir>textSRconfig.xml with these items.
inline void WriteSettings(const std::string& dir, const Settings& items) {
    WriteSettingsXml(dir + "textSRconfig.xml", XmlElements(items, "  "));
}

}  // namespace vtest
