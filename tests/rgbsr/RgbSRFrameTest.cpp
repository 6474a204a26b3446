// Whole frames through AlgoInit / AlgoProcess / AlgoDeinit with the reference camera host and
// the 2x nearest-neighbour models: NV12 (converted on the GPU, frames at the start of their
// camera buffers or inside them), NV21 (on the CPU) and 16-bit RGB (a channel swap) in both
// tele modes, each output the input upscaled within the colour conversions' round trip,
// nothing written outside the output frame and no camera buffer left.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CameraHost.h"
#include "LogCapture.h"
#include "RgbSRTestUtil.h"
#include "VareloAlgoInterface.h"

namespace {

using vtest::RgbSRFrame;

struct FrameCase {
    const char* name;
    uint32_t format;
    uint32_t width, height, inStride, outStride;
    int tolerance;
    size_t inOffset = 0, outOffset = 0;  // of the frames in their camera buffers
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class RgbSRFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(RgbSRFrames, BothModesUpscaleTheFrame) {
    const FrameCase c = GetParam();
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), vtest::SmallPatchSettings());
    const int liveBefore = CameraHostLiveBuffers();
    {
        vtest::LogCapture cap;
        vtest::RgbSRHandle algo(dir.Path());
        ASSERT_EQ(0u, algo.initResult) << cap.Dump();
        struct Mode {
            int32_t teleMode;
            const char* model;
        };
        for (const Mode m :
             {Mode{1, "rgb_superResolution_fp.bin"}, Mode{2, "rgb_superResolution_tele_remosaic_fp.bin"}}) {
            SCOPED_TRACE("teleMode " + std::to_string(m.teleMode));
            auto run = [&](size_t inOffset, size_t outOffset) {
                RgbSRFrame in(c.width, c.height, c.inStride, c.format, inOffset);
                RgbSRFrame out(2 * c.width, 2 * c.height, c.outStride, c.format, outOffset);
                in.FillInGamut(c.width + m.teleMode);
                out.Fill(vtest::kUnwrittenByte);
                AlgoProcessParm param = vtest::ProcessParam(in, out, m.teleMode, m.teleMode);
                cap.Clear();
                EXPECT_EQ(0u, algo.Process(param)) << cap.Dump();
                EXPECT_TRUE(cap.Has(std::string("RGBSR in modelName ") + m.model + ", and modelPath = "))
                    << cap.Dump();
                // Three image channels and three parameter channels go into the network.
                EXPECT_TRUE(cap.Has("CreateTensorBuffer n= 1  c= 6 h= 96 w - 96")) << cap.Dump();
                vtest::ExpectUpscaled(in, out, c.tolerance);
                return std::vector<uint8_t>(out.Data(), out.Data() + out.Bytes());
            };
            const std::vector<uint8_t> got = run(c.inOffset, c.outOffset);
            if (c.inOffset != 0 || c.outOffset != 0) {
                EXPECT_TRUE(got == run(0, 0)) << "output differs from that of the frames at offset 0";
            }
        }
    }
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers()) << "camera buffers left after AlgoDeinit";
}

// Sizes that need the GPU's global size rounded up to whole work groups (200 / 2 is not a
// multiple of 128), rows longer than the width for NV frames; 16-bit rows are packed. NV12
// frames need not begin their camera buffers: at offsets a view of the pool can begin at
// (4096, 128) and at offsets none can (64, 1: copies) they come out as at offset 0.
INSTANTIATE_TEST_SUITE_P(
    Formats, RgbSRFrames,
    testing::Values(FrameCase{"NV12", IMG_FORMAT_NV12, 200, 72, 208, 416, 2},
                    FrameCase{"NV21", IMG_FORMAT_NV21, 200, 72, 200, 408, 2},
                    FrameCase{"RGB16", IMG_FORMAT_RGB_U16, 120, 70, 120, 240, 1},
                    FrameCase{"NV12_in_4096_out_128", IMG_FORMAT_NV12, 200, 72, 208, 416, 2, 4096, 128},
                    FrameCase{"NV12_in_64_out_4096", IMG_FORMAT_NV12, 200, 72, 208, 416, 2, 64, 4096},
                    FrameCase{"NV12_in_128_out_1", IMG_FORMAT_NV12, 200, 72, 208, 416, 2, 128, 1}),
    [](const testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

// A quantised group over full-HD output: 960 × 540 NV21 (CPU conversion) and NV12 (GPU)
// frames in both modes, with 200-pixel patches whose last column and row are clamped, so
// the quantised writer realigns them.
TEST(RgbSRQuantised, FullHDFramesInBothModes) {
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), vtest::QuantisedSettings(200));
    const int liveBefore = CameraHostLiveBuffers();
    {
        vtest::LogCapture cap;
        vtest::RgbSRHandle algo(dir.Path());
        ASSERT_EQ(0u, algo.initResult) << cap.Dump();
        for (const uint32_t format : {IMG_FORMAT_NV21, IMG_FORMAT_NV12}) {
            for (const int32_t teleMode : {1, 2}) {
                SCOPED_TRACE("format " + std::to_string(format) + ", teleMode " + std::to_string(teleMode));
                RgbSRFrame in(960, 540, 960, format);
                RgbSRFrame out(1920, 1080, 1920, format);
                in.FillInGamut(format * 10 + teleMode);
                out.Fill(vtest::kUnwrittenByte);
                AlgoProcessParm param = vtest::ProcessParam(in, out, teleMode, teleMode);
                cap.Clear();
                ASSERT_EQ(0u, algo.Process(param)) << cap.Dump();
                EXPECT_TRUE(cap.Has("quantitativeNetwork 1")) << cap.Dump();
                EXPECT_TRUE(cap.Has("CreateTensorBuffer n= 1  c= 3 h= 200 w - 200")) << cap.Dump();
                // Within 2, as for float models: where four patches meet, two truncating
                // blends follow each other, and the YUV round trip adds its own 1.
                vtest::ExpectUpscaled(in, out, 2);
            }
        }
    }
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers()) << "camera buffers left after AlgoDeinit";
}

// The host's bundled settings file (488 → 976 patches) with a frame just large enough for
// one row of patches. Only the model directory is changed, to the nearest-neighbour
// placeholders under the same names, so that the result can be checked exactly.
TEST(RgbSRHostSettings, NV12FrameWithTheBundledSettings) {
    std::ifstream bundled(std::string(VARELO_BINARY_DIR) + "/config/rgbSRconfig.xml");
    std::stringstream text;
    text << bundled.rdbuf();
    const std::string modelPath = std::string("<ModelPath>") + VARELO_TEST_MODEL_DIR + "/RgbSR/</ModelPath>";
    const std::string settings =
        std::regex_replace(text.str(), std::regex("<ModelPath>[^<]*</ModelPath>"), modelPath);
    ASSERT_NE(settings.find(modelPath), std::string::npos) << "no ModelPath in the bundled settings";
    vtest::TempDir dir;
    std::ofstream(dir.Path() + "rgbSRconfig.xml") << settings;
    const int liveBefore = CameraHostLiveBuffers();
    {
        vtest::LogCapture cap;
        vtest::RgbSRHandle algo(dir.Path());
        ASSERT_EQ(0u, algo.initResult) << cap.Dump();
        RgbSRFrame in(512, 456, 512, IMG_FORMAT_NV12), out(1024, 912, 1024, IMG_FORMAT_NV12);
        in.FillInGamut(3);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out, 1);
        ASSERT_EQ(0u, algo.Process(param)) << cap.Dump();
        vtest::ExpectUpscaled(in, out, 2);
    }
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers());
}

}  // namespace
