// The additional parameter text, and the frames and settings the RGB plug-in refuses or
// treats specially: each refusal with its result code and its one E line, before the output
// frame is touched.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "CameraHost.h"
#include "LogCapture.h"
#include "RgbSRTestUtil.h"
#include "VareloAlgoInterface.h"
#include "algo/rgbsr/CRgbSRAlgo.h"
#include "util/ResultCode.h"

namespace {

using vtest::RgbSRFrame;

struct SplitCase {
    const char* text;
    uint32_t result;
    std::vector<float> values;  // the first slots afterwards; the rest stay 0
    const char* line;           // the E line of a refusal
};

TEST(SpilteAdditionParamValue, SplitsAtSpaces) {
    const SplitCase cases[] = {
        {"0.75 0  0", PLQ::RC_OK, {0.75f, 0.0f, 0.0f}, nullptr},
        {"  1.5", PLQ::RC_OK, {1.5f}, nullptr},
        {"1 2 3 4 5 6 7 8 9 10 11", PLQ::RC_OK, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, nullptr},
        {"0.5abc 2", PLQ::RC_OK, {0.5f, 2.0f}, nullptr},
        {"0.5\n2", PLQ::RC_OK, {0.5f}, nullptr},  // only " " separates
        {"\t-3e1 4", PLQ::RC_OK, {-30.0f, 4.0f}, nullptr},
        {"1 2 ", PLQ::RC_OK, {1.0f, 2.0f}, nullptr},  // a trailing space ends the list
        {"", PLQ::RC_InvalidArgument, {}, "addition param has no value"},
        {"   ", PLQ::RC_InvalidArgument, {}, "addition param has no value"},
        {"abc 1", PLQ::RC_InvalidArgument, {}, "addition param \"abc\" is not a number"},
        {"1 x2 3", PLQ::RC_InvalidArgument, {1.0f}, "addition param \"x2\" is not a number"},
        {"1e99", PLQ::RC_InvalidArgument, {}, "addition param \"1e99\" is not a number"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        PLQ::CRgbSRAlgo algo;
        vtest::LogCapture cap;
        EXPECT_EQ(c.result, algo.SpilteAdditionParamValue(c.text));
        std::vector<float> want = c.values;
        want.resize(PLQ::kMaxAdditionalParams, 0.0f);
        EXPECT_EQ(want, std::vector<float>(algo.AdditionalParam(),
                                           algo.AdditionalParam() + PLQ::kMaxAdditionalParams));
        if (c.line != nullptr) {
            EXPECT_EQ(1u, cap.Lines().size()) << cap.Dump();
            EXPECT_TRUE(cap.HasLine("SpilteAdditio", c.line, 6)) << cap.Dump();
        } else {
            EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
        }
    }
}

// Slots beyond the values of a later text keep the earlier values.
TEST(SpilteAdditionParamValue, LaterTextOverwritesOnlyItsSlots) {
    PLQ::CRgbSRAlgo algo;
    ASSERT_EQ(PLQ::RC_OK, algo.SpilteAdditionParamValue("1 2 3"));
    ASSERT_EQ(PLQ::RC_OK, algo.SpilteAdditionParamValue("4"));
    EXPECT_EQ((std::vector<float>{4, 2, 3, 0}),
              std::vector<float>(algo.AdditionalParam(), algo.AdditionalParam() + 4));
}

// A frame pair: format, input width, height and stride, output width, height and stride.
struct Frames {
    uint32_t format, inW, inH, inStride, outW, outH, outStride;
};

// One frame of the settings and frames given; the output frame stays untouched.
struct Refusal {
    const char* what;
    vtest::RgbSettings settings;
    Frames frames;
    int32_t teleMode;
    uint32_t result;
    std::vector<const char*> lines;  // E lines expected, in any order
    uint32_t channel = 3;
    uint32_t sizeShortBy = 0;  // the input buffer's size this much below the frame's bytes
};

std::vector<Refusal> Refusals() {
    const vtest::RgbSettings s = vtest::SmallPatchSettings();
    auto with = [&s](const char* key, const char* value, const char* group) {
        return vtest::RgbSettings(s).Set(key, value, group);
    };
    const Frames nv21{IMG_FORMAT_NV21, 80, 64, 80, 160, 128, 160};
    const Frames nv12{IMG_FORMAT_NV12, 80, 64, 80, 160, 128, 160};
    const uint32_t rgb16 = IMG_FORMAT_RGB_U16;
    std::vector<Refusal> r = {
        {"empty ParamValue",
         with("ParamValue", "", "TeleQuad"),
         nv21,
         1,
         PLQ::RC_Error,
         {"addition param has no value", "SpilteAdditionParamValue failed"}},
        {"more parameter channels than slots",
         with("AdditionalParamChannel", "11", "TeleRemosaic"),
         nv21,
         2,
         PLQ::RC_InvalidArgument,
         {"AdditionalParamChannel 11 is more than the 10 parameter slots"}},
        {"8-bit RGB",
         s,
         {1, 80, 64, 80, 160, 128, 160},
         1,
         PLQ::RC_Error,
         {"unsupport img format!", "CallNetEngine Error"}},
        {"output not twice the input",
         s,
         {IMG_FORMAT_NV21, 80, 64, 80, 160, 130, 160},
         1,
         PLQ::RC_InvalidArgument,
         {"output frame 160 x 130 is not a whole multiple of the input frame 80 x 64"}},
        {"odd NV12 width",
         s,
         {IMG_FORMAT_NV12, 81, 64, 82, 162, 128, 162},
         1,
         PLQ::RC_InvalidArgument,
         {"invalid input frame: width = 81, height = 64, strideWidth = 82, format = 5"}},
        {"16-bit rows with gaps",
         s,
         {rgb16, 80, 64, 84, 160, 128, 160},
         1,
         PLQ::RC_InvalidArgument,
         {"invalid input frame: width = 80, height = 64, strideWidth = 84, format = 3"}},
        {"output stride below width",
         s,
         {IMG_FORMAT_NV12, 80, 64, 80, 160, 128, 150},
         1,
         PLQ::RC_InvalidArgument,
         {"invalid output frame: width = 160, height = 128, strideWidth = 150"}},
        {"ImgChannel 4",
         with("ImgChannel", "4", "TeleQuad"),
         nv21,
         1,
         PLQ::RC_InvalidArgument,
         {"frame channel = 3 and ImgChannel = 4: the RGB network takes 3 channels"}},
        {"overrideW 16",
         with("overrideW", "16", ""),
         nv21,
         1,
         PLQ::RC_InvalidArgument,
         {"overrideW = 16, overrideH = 32 differ from the network overlap 32"}},
        {"frame smaller than the patch",
         s,
         {IMG_FORMAT_NV21, 40, 64, 40, 80, 128, 80},
         1,
         PLQ::RC_InvalidArgument,
         {"image 40 x 64 with its 32-pixel border is smaller than the patch 96 x 96"}},
        {"one-channel frame",
         s,
         nv12,
         1,
         PLQ::RC_InvalidArgument,
         {"frame channel = 1 and ImgChannel = 3: the RGB network takes 3 channels"},
         1},
        {"quantised group on 16-bit RGB",
         with("QuantNet", "1", "TeleRemosaic"),
         {rgb16, 80, 64, 80, 160, 128, 160},
         2,
         PLQ::RC_InvalidArgument,
         {"quantised model rgb_superResolution_quant.bin takes 8-bit frames only: 16-bit RGB needs "
          "QuantNet 0 (teleMode 2)"}},
        {"input buffer too small",
         s,
         nv12,
         1,
         PLQ::RC_InvalidArgument,
         {"input frame buffer holds 7679 bytes, the frame needs 7680"},
         3,
         1},
    };
    return r;
}

TEST(RgbSRRefusals, EachWithItsCodeAndLine) {
    const int liveBefore = CameraHostLiveBuffers();
    for (const Refusal& c : Refusals()) {
        SCOPED_TRACE(c.what);
        vtest::TempDir dir;
        vtest::WriteSettings(dir.Path(), c.settings);
        vtest::LogCapture cap;
        vtest::RgbSRHandle algo(dir.Path());
        ASSERT_EQ(0u, algo.initResult) << cap.Dump();
        const Frames& f = c.frames;
        RgbSRFrame in(f.inW, f.inH, f.inStride, f.format), out(f.outW, f.outH, f.outStride, f.format);
        in.FillInGamut(1);
        in.img.channel = c.channel;
        in.img.size -= c.sizeShortBy;
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out, c.teleMode);
        cap.Clear();
        EXPECT_EQ(c.result, algo.Process(param)) << cap.Dump();
        for (const char* line : c.lines) {
            EXPECT_TRUE(cap.Has(line, 6)) << line << "\n" << cap.Dump();
        }
        std::vector<uint8_t> untouched(out.Bytes(), vtest::kUnwrittenByte);
        EXPECT_EQ(untouched, std::vector<uint8_t>(out.Data(), out.Data() + out.Bytes()));
        EXPECT_TRUE(out.GuardsIntact());
    }
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers());
}

// teleMode 0 is refused only after the conversion and the padding have run.
TEST(RgbSRRefusals, UnknownTeleModeAfterConversionAndPadding) {
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), vtest::SmallPatchSettings());
    vtest::LogCapture cap;
    vtest::RgbSRHandle algo(dir.Path());
    RgbSRFrame in(80, 64, 80, IMG_FORMAT_NV12), out(160, 128, 160, IMG_FORMAT_NV12);
    in.FillInGamut(2);
    AlgoProcessParm param = vtest::ProcessParam(in, out, 0);
    EXPECT_EQ(PLQ::RC_Error, algo.Process(param));
    EXPECT_TRUE(cap.Has("[Time] _YUV2RGB_")) << cap.Dump();
    EXPECT_TRUE(cap.Has("[Time] _MirrorPadding_")) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("CallNetEngine", "unsupport photo format", 6)) << cap.Dump();
    EXPECT_FALSE(cap.Has("[Time] _InitRgbSRNets_")) << cap.Dump();
}

// The model choice reads the whole "QuantNet", the quantisation flag its low byte; a
// remosaic frame after a quad frame takes its own group's channels.
TEST(RgbSRSettings, GroupChoosesModelAndChannels) {
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), vtest::SmallPatchSettings()
                                         .Set("QuantNet", "256", "TeleQuad")
                                         .Set("AdditionalParamChannel", "0", "TeleRemosaic"));
    vtest::LogCapture cap;
    vtest::RgbSRHandle algo(dir.Path());
    ASSERT_EQ(0u, algo.initResult) << cap.Dump();
    RgbSRFrame in(80, 64, 80, IMG_FORMAT_NV21), out(160, 128, 160, IMG_FORMAT_NV21);
    in.FillInGamut(3);
    AlgoProcessParm quad = vtest::ProcessParam(in, out, 1);
    EXPECT_EQ(0u, algo.Process(quad)) << cap.Dump();
    EXPECT_TRUE(cap.Has("RGBSR in modelName rgb_superResolution_quant.bin, and modelPath = ")) << cap.Dump();
    EXPECT_TRUE(cap.Has("quantitativeNetwork 0")) << cap.Dump();
    EXPECT_TRUE(cap.Has("CreateTensorBuffer n= 1  c= 6 h= 96 w - 96")) << cap.Dump();

    // No parameter channels: three input channels, which the six-channel model does not take.
    cap.Clear();
    AlgoProcessParm remosaic = vtest::ProcessParam(in, out, 2);
    algo.Process(remosaic);
    EXPECT_TRUE(cap.Has("RGBSR in modelName rgb_superResolution_tele_remosaic_fp.bin")) << cap.Dump();
    EXPECT_TRUE(cap.Has("CreateTensorBuffer n= 1  c= 3 h= 96 w - 96")) << cap.Dump();
    EXPECT_FALSE(cap.Has("c= 6 h= 96")) << cap.Dump();
}

// "QuantNet" 1 runs the quantised model on 8-bit tensors of the three image channels: the
// group's parameter channels feed float models only.
TEST(RgbSRSettings, QuantNetOneLoadsTheQuantisedModel) {
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), vtest::QuantisedSettings(96));
    vtest::LogCapture cap;
    vtest::RgbSRHandle algo(dir.Path());
    RgbSRFrame in(80, 64, 80, IMG_FORMAT_NV21), out(160, 128, 160, IMG_FORMAT_NV21);
    in.FillInGamut(4);
    AlgoProcessParm param = vtest::ProcessParam(in, out, 2);
    EXPECT_EQ(0u, algo.Process(param)) << cap.Dump();
    EXPECT_TRUE(cap.Has("RGBSR in modelName upscale2x_rgb_quant.bin")) << cap.Dump();
    EXPECT_TRUE(cap.Has("quantitativeNetwork 1")) << cap.Dump();
    EXPECT_TRUE(cap.Has("CreateTensorBuffer n= 1  c= 3 h= 96 w - 96")) << cap.Dump();
    EXPECT_TRUE(cap.Has("CreateTensorBuffer n= 1  c= 3 h= 192 w - 192")) << cap.Dump();
    EXPECT_FALSE(cap.Has("c= 6 h= 96")) << cap.Dump();
}

}  // namespace
