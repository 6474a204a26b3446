// Frames, settings files and checks for the luma plug-in tests (text super-resolution and
// moiré removal) driven with the reference camera host and the identity models.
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

#include "CameraHost.h"
#include "api/VareloAlgoInterface.h"

namespace vtest {

constexpr size_t kGuardBytes = 4096;
constexpr uint8_t kGuardByte = 0xC3;
constexpr uint8_t kUnwrittenByte = 0x5C;

// One 4:2:0 frame in a camera-host buffer, with guard bytes before and after it.
class CameraFrame {
  public:
    CameraFrame(uint32_t width, uint32_t height, uint32_t stride, uint32_t format)
        : bytes_(static_cast<size_t>(stride) * height * 3 / 2) {
        base_ = static_cast<uint8_t*>(
            CameraHostAllocBuffer(static_cast<uint32_t>(bytes_ + 2 * kGuardBytes), "frame"));
        EXPECT_NE(base_, nullptr);
        if (base_ != nullptr) {
            std::memset(base_, kGuardByte, bytes_ + 2 * kGuardBytes);
        }
        img = AlgoImage{};
        img.data = base_ != nullptr ? base_ + kGuardBytes : nullptr;
        img.size = static_cast<uint32_t>(bytes_);
        img.width = width;
        img.height = height;
        img.strideWidth = stride;
        img.strideHeight = height;
        img.channel = 1;
        img.format = format;
    }
    ~CameraFrame() { CameraHostFreeBuffer(base_); }
    CameraFrame(const CameraFrame&) = delete;
    CameraFrame& operator=(const CameraFrame&) = delete;

    uint8_t* Data() const { return static_cast<uint8_t*>(img.data); }
    size_t Bytes() const { return bytes_; }
    size_t LumaBytes() const { return static_cast<size_t>(img.strideWidth) * img.height; }

    // Random samples over the whole frame, row gaps included.
    void FillRandom(uint32_t seed) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < bytes_; ++i) {
            Data()[i] = static_cast<uint8_t>(rng());
        }
    }
    void Fill(uint8_t value) { std::memset(Data(), value, bytes_); }

    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i) {
            if (base_[i] != kGuardByte || base_[kGuardBytes + bytes_ + i] != kGuardByte) {
                return false;
            }
        }
        return true;
    }
    bool AllBytesAre(uint8_t value) const {
        for (size_t i = 0; i < bytes_; ++i) {
            if (Data()[i] != value) {
                return false;
            }
        }
        return true;
    }

    AlgoImage img;

  private:
    size_t bytes_;
    uint8_t* base_ = nullptr;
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
    AlgoProcessParm p{};
    p.frameNum = frameNum;
    p.inputImg = &in.img;
    p.outputImg = &out.img;
    return p;
}

// A fresh directory under /tmp (with its trailing "/"), removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/varelo-algo-XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        dir_ = std::string(made != nullptr ? made : "/tmp") + "/";
    }
    ~TempDir() {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(0, std::system(cmd.c_str()));
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return dir_; }

  private:
    std::string dir_;
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// The host's text super-resolution settings, float model.
inline Settings TextSettings() {
    return {{"NetInputH", "488"},
            {"NetInputW", "488"},
            {"NetOutputH", "488"},
            {"NetOutputW", "488"},
            {"overrideH", "32"},
            {"overrideW", "32"},
            {"quantitativeNetwork", "0"},
            {"ModelPath", std::string(VARELO_SOURCE_DIR) + "/models/TextSR/"},
            {"ModelName", "text_enhance_fp.bin"},
            {"ModelNameQuant", "text_enhance_quant.bin"}};
}

// The host's moiré-removal settings.
inline Settings DeMoireSettingsFile() {
    Settings s = TextSettings();
    s[7].second = std::string(VARELO_SOURCE_DIR) + "/models/DeMoire/";
    s[8].second = "demoire_fp.bin";
    s[9].second = "demoire_quant.bin";
    return s;
}

inline Settings With(Settings s, const std::string& key, const std::string& value) {
    for (auto& kv : s) {
        if (kv.first == key) {
            kv.second = value;
        }
    }
    return s;
}

// Writes <dir>textSRconfig.xml with these items.
inline void WriteSettings(const std::string& dir, const Settings& items) {
    std::string xml = "<?xml version=\"1.0\"?>\n<VareloAlgoConfig>\n";
    for (const auto& kv : items) {
        xml += "  <" + kv.first + ">" + kv.second + "</" + kv.first + ">\n";
    }
    xml += "</VareloAlgoConfig>\n";
    FILE* f = std::fopen((dir + "textSRconfig.xml").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(xml.data(), 1, xml.size(), f);
    std::fclose(f);
}

}  // namespace vtest
