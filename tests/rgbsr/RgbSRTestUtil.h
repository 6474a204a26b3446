// Frames, settings files and a handle for the RGB super-resolution tests, driven through
// AlgoInit / AlgoProcess / AlgoDeinit with the reference camera host and the 2x
// nearest-neighbour models (6 input channels, the last three ignored).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlgoHandle.h"
#include "CameraHost.h"
#include "CameraHostFrame.h"
#include "SettingsXml.h"
#include "TempDir.h"
#include "VareloAlgoInterface.h"

namespace vtest {

// Bytes of a frame: NV12/NV21 stride × height × 3 / 2, 16-bit RGB stride × height × 6, 8-bit
// RGB stride × height × 3.
inline size_t FrameBytes(uint32_t format, uint32_t height, uint32_t stride) {
    const size_t px = static_cast<size_t>(stride) * height;
    return format == IMG_FORMAT_NV12 || format == IMG_FORMAT_NV21 ? px * 3 / 2
           : format == IMG_FORMAT_RGB_U16                         ? px * 6
                                                                  : px * 3;
}

// One frame in a camera-host buffer, `offset` bytes into it (guard bytes before it), guard
// bytes after it.
class RgbSRFrame : public CameraHostFrame {
  public:
    RgbSRFrame(uint32_t width, uint32_t height, uint32_t stride, uint32_t format, size_t offset = 0)
        : CameraHostFrame(FrameBytes(format, height, stride), FrameOffset{offset}, width, height, stride,
                          format, 3) {}

    uint16_t* Data16() const { return reinterpret_cast<uint16_t*>(Data()); }

    // NV12/NV21: in-gamut colours (luma 70..179, chroma 100..155, whose way through RGB loses
    // nothing to clamping); 16-bit RGB: any 14-bit value, the range the network's samples
    // span. Row gaps get random bytes.
    void FillInGamut(uint32_t seed) {
        std::mt19937 rng(seed);
        if (img.format == IMG_FORMAT_RGB_U16) {
            for (size_t i = 0; i < Bytes() / 2; ++i) {
                Data16()[i] = static_cast<uint16_t>(rng() % 16384);
            }
            return;
        }
        const size_t lumaBytes = static_cast<size_t>(img.strideWidth) * img.height;
        for (size_t i = 0; i < Bytes(); ++i) {
            const bool inRow = i % img.strideWidth < img.width;
            Data()[i] = static_cast<uint8_t>(!inRow           ? rng()
                                             : i >= lumaBytes ? 100 + rng() % 56
                                                              : 70 + rng() % 110);
        }
    }
};

// The output of the 2x nearest-neighbour network over `in`: every pixel the input pixel at
// half its position within `tolerance` (the colour conversions' round trip), the bytes
// beyond `width` in each row unwritten, and nothing written past either frame.
inline void ExpectUpscaled(const RgbSRFrame& in, const RgbSRFrame& out, int tolerance) {
    const uint32_t w = out.img.width, h = out.img.height, stride = out.img.strideWidth;
    const uint32_t inStride = in.img.strideWidth;
    size_t off = 0, gapWritten = 0;
    std::string first;
    auto check = [&](int want, int got, uint32_t x, uint32_t y, const char* what) {
        if (want - got > tolerance || got - want > tolerance) {
            if (off++ == 0) {
                first = std::string(what) + " x " + std::to_string(x) + " y " + std::to_string(y) +
                        ": want " + std::to_string(want) + " got " + std::to_string(got);
            }
        }
    };
    if (in.img.format == IMG_FORMAT_RGB_U16) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    check(in.Data16()[((y / 2) * inStride + x / 2) * 3 + c],
                          out.Data16()[(y * stride + x) * 3 + c], x, y, "sample");
                }
            }
        }
    } else {
        const uint8_t* inChroma = in.Data() + static_cast<size_t>(inStride) * in.img.height;
        const uint8_t* outChroma = out.Data() + static_cast<size_t>(stride) * h;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < stride; ++x) {
                const uint8_t got = out.Data()[y * stride + x];
                if (x >= w) {
                    gapWritten += got != kUnwrittenByte;
                } else {
                    check(in.Data()[(y / 2) * inStride + x / 2], got, x, y, "luma");
                }
            }
        }
        // Output block (bx, by) is input pixel (bx, by), whose chroma is input pair (bx / 2, by / 2).
        for (uint32_t by = 0; by < h / 2; ++by) {
            for (uint32_t x = 0; x < stride; ++x) {
                const uint8_t got = outChroma[by * stride + x];
                if (x >= w) {
                    gapWritten += got != kUnwrittenByte;
                } else {
                    const uint32_t bx = x / 2;
                    check(inChroma[(by / 2) * inStride + (bx / 2) * 2 + x % 2], got, x, by, "chroma");
                }
            }
        }
    }
    EXPECT_EQ(0u, off) << "samples off by more than " << tolerance << "; first " << first;
    EXPECT_EQ(0u, gapWritten) << "bytes beyond width written";
    EXPECT_TRUE(in.GuardsIntact());
    EXPECT_TRUE(out.GuardsIntact()) << "bytes past the output frame written";
}

inline AlgoProcessParm ProcessParam(RgbSRFrame& in, RgbSRFrame& out, int32_t teleMode, int32_t frameNum = 1) {
    return ProcessParamOf(in, out, frameNum, teleMode);
}

using Items = SettingsItems;

// Settings of the RGB file: the common items and the items of each group.
struct RgbSettings {
    Items common;
    Items teleQuad;
    Items teleRemosaic;

    // Sets `key` in the common items or, with a group name, in that group.
    RgbSettings& Set(const std::string& key, const std::string& value, const std::string& group = "") {
        SetItem(group == "TeleQuad" ? teleQuad : group == "TeleRemosaic" ? teleRemosaic : common, key, value);
        return *this;
    }
};

inline Items GroupItems(const std::string& floatModel) {
    return {{"QuantNet", "0"},
            {"FloatModeName", floatModel},
            {"QuantModeName", "rgb_superResolution_quant.bin"},
            {"ImgChannel", "3"},
            {"AdditionalParamChannel", "3"},
            {"ParamValue", "0.75 0  0"}};
}

// The host's model names over the nearest-neighbour placeholder, with small patches (96 → 192), so that small
// frames run quickly.
inline RgbSettings SmallPatchSettings() {
    RgbSettings s;
    s.common = {{"NetInputH", "96"},       {"NetInputW", "96"},
                {"NetOutputH", "192"},     {"NetOutputW", "192"},
                {"overrideH", "32"},       {"overrideW", "32"},
                {"NetOutputChannel", "3"}, {"ModelPath", std::string(VARELO_TEST_MODEL_DIR) + "/RgbSR/"}};
    s.teleQuad = GroupItems("rgb_superResolution_fp.bin");
    s.teleRemosaic = GroupItems("rgb_superResolution_tele_remosaic_fp.bin");
    return s;
}

// Both groups quantised (the test models' 2x nearest-neighbour network on the three image
// channels, run on 8-bit tensors), `patch` → 2 × `patch` pixels; the groups keep their three
// parameter channels, which only a float model would take.
inline RgbSettings QuantisedSettings(int patch) {
    RgbSettings s = SmallPatchSettings();
    const std::string in = std::to_string(patch), out = std::to_string(2 * patch);
    s.Set("NetInputH", in).Set("NetInputW", in).Set("NetOutputH", out).Set("NetOutputW", out);
    s.Set("ModelPath", std::string(VARELO_SOURCE_DIR) + "/models/test/");
    for (const char* group : {"TeleQuad", "TeleRemosaic"}) {
        s.Set("QuantNet", "1", group)
            .Set("QuantModeName", "upscale2x_rgb_quant.bin", group)
            .Set("FloatModeName", "upscale2x_rgb_fp.bin", group);
    }
    return s;
}

// Writes <dir>rgbSRconfig.xml.
inline void WriteSettings(const std::string& dir, const RgbSettings& s) {
    WriteSettingsXml(dir + "rgbSRconfig.xml",
                     XmlElements(s.common, "  ") + "  <TeleQuad>\n" + XmlElements(s.teleQuad, "    ") +
                         "  </TeleQuad>\n  <TeleRemosaic>\n" + XmlElements(s.teleRemosaic, "    ") +
                         "  </TeleRemosaic>\n");
}

// An RGB super-resolution handle over the camera host for the settings in `configPath`.
class RgbSRHandle : public AlgoHandle {
  public:
    explicit RgbSRHandle(const std::string& configPath) : AlgoHandle(configPath, 2) {}
};

}  // namespace vtest
