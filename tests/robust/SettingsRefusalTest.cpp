// Settings that no frame can work with are refused by AlgoInit, naming the file and the item;
// settings that work are still taken. Bad values the frame refuses name their item, and a job
// for more than one NPU task is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlgoHandle.h"
#include "LogCapture.h"
#include "LumaPluginTestUtil.h"
#include "NetJob.h"
#include "RgbSRTestUtil.h"
#include "nn/NetWork.h"
#include "util/ResultCode.h"

namespace {

constexpr int kE = 6;

struct Change {
    const char* key;
    const char* value;
    const char* group;  // RGB only: "TeleQuad", "TeleRemosaic" or "" for a common item
};

struct InitCase {
    const char* what;
    std::vector<Change> changes;
    const char* line;  // the refusal after "settings file <path>: ", or null when Init succeeds
};

// Cases for every plug-in: the patch items and the overlap.
const std::vector<InitCase> kPatchCases = {
    {"zero input height", {{"NetInputH", "0", ""}}, "NetInputH = 0, a patch size must be at least 1"},
    {"negative input width",
     {{"NetInputW", "-488", ""}},
     "NetInputW = -488, a patch size must be at least 1"},
    {"overlap as high as the patch",
     {{"overrideH", "96", ""}, {"NetInputH", "96", ""}},
     "overrideH = 96 is not smaller than the patch NetInputH = 96"},
    {"overlap wider than the patch",
     {{"overrideW", "600", ""}},
     "overrideW = 600 is not smaller than the patch "},
    // 70000 x 70000 overflowed 32-bit arithmetic when the sizes were derived.
    {"patch beyond 32-bit buffers",
     {{"NetInputH", "70000", ""}, {"NetInputW", "70000", ""}},
     "NetInputH = 70000 x NetInputW = 70000 x "},
    // What works today, or fails only at a frame, still initialises.
    {"odd overlap", {{"overrideW", "33", ""}}, nullptr},
    {"negative overlap", {{"overrideH", "-3", ""}}, nullptr},
    {"small patch", {{"NetInputH", "40", ""}, {"NetInputW", "40", ""}}, nullptr},
    {"large patch that fits", {{"NetInputH", "4096", ""}, {"NetInputW", "4096", ""}}, nullptr},
};

class LumaSettingsAtInit : public ::testing::TestWithParam<uint8_t> {};

TEST_P(LumaSettingsAtInit, NeverWorkingSettingsAreRefusedNamingFileAndItem) {
    std::vector<InitCase> cases = kPatchCases;
    cases.push_back({"zero output width",
                     {{"NetOutputW", "0", ""}},
                     GetParam() == 1 ? "NetOutputW = 0, a patch size must be at least 1" : nullptr});
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TempDir dir;
        vtest::Settings s = GetParam() == 1 ? vtest::TextSettings() : vtest::DeMoireSettingsFile();
        for (const Change& ch : c.changes) {
            s = vtest::With(s, ch.key, ch.value);
        }
        vtest::WriteSettings(dir.Path(), s);
        vtest::LogCapture cap;
        vtest::AlgoHandle algo(dir.Path(), GetParam());
        const std::string file = dir.Path() + "textSRconfig.xml";
        if (c.line == nullptr) {
            EXPECT_EQ(0u, algo.initResult) << cap.Dump();
            continue;
        }
        EXPECT_EQ(PLQ::RC_InitFailed, algo.initResult);
        EXPECT_EQ(nullptr, algo.handle);
        EXPECT_TRUE(cap.Has("settings file " + file + ": " + c.line, kE)) << cap.Dump();
    }
}

// A number beyond 32 bits was kept wrapped (99999999999 read as 1215752191); the reader
// refuses it, and with it AlgoInit.
TEST_P(LumaSettingsAtInit, NumbersBeyondThirtyTwoBitsAreRefused) {
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(),
                         vtest::With(GetParam() == 1 ? vtest::TextSettings() : vtest::DeMoireSettingsFile(),
                                     "overrideW", "99999999999"));
    vtest::LogCapture cap;
    vtest::AlgoHandle algo(dir.Path(), GetParam());
    EXPECT_EQ(PLQ::RC_InitFailed, algo.initResult);
    EXPECT_TRUE(cap.HasLine("GetXMLIntValue",
                            "item \"overrideW\" = \"99999999999\" under <VareloAlgoConfig> in " + dir.Path() +
                                "textSRconfig.xml is out of the range of a 32-bit integer",
                            kE))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine("ParseRootElement", "read xml fail! ret = RC_InvalidArgument", kE)) << cap.Dump();
}

INSTANTIATE_TEST_SUITE_P(TextAndMoire, LumaSettingsAtInit, ::testing::Values(uint8_t{1}, uint8_t{3}),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return std::string(i.param == 1 ? "TextSR" : "DeMoire");
                         });

// The overflow line in full. The moiré patches hold the channels "ImgChannel" names: a patch
// whose luma plane fits a 32-bit buffer of floats may not fit as packed RGB.
TEST(LumaSettingsAtInit, PatchOverflowLineInFull) {
    const struct {
        uint8_t type;
        const char* side;
        const char* imgChannel;  // moiré only
        const char* line;        // after "NetInputH = <side> x NetInputW = <side> x ", or null: taken
    } cases[] = {
        {1, "70000", nullptr, "1 channels (input patch)"},
        {3, "20000", "1", nullptr},
        {3, "20000", "3", "3 channels (input patch)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.side) + (c.imgChannel ? std::string(" x ") + c.imgChannel : ""));
        vtest::TempDir dir;
        vtest::Settings s =
            vtest::With(vtest::With(c.type == 1 ? vtest::TextSettings() : vtest::DeMoireSettingsFile(),
                                    "NetInputH", c.side),
                        "NetInputW", c.side);
        if (c.imgChannel != nullptr) {
            s.push_back({"ImgChannel", c.imgChannel});
        }
        vtest::WriteSettings(dir.Path(), s);
        vtest::LogCapture cap;
        vtest::AlgoHandle algo(dir.Path(), c.type);
        if (c.line == nullptr) {
            EXPECT_EQ(0u, algo.initResult) << cap.Dump();
            continue;
        }
        EXPECT_EQ(PLQ::RC_InitFailed, algo.initResult);
        EXPECT_TRUE(cap.HasLine("Init",
                                "settings file " + dir.Path() + "textSRconfig.xml: NetInputH = " + c.side +
                                    " x NetInputW = " + c.side + " x " + c.line +
                                    " is more than 2147483647 bytes of float samples",
                                kE))
            << cap.Dump();
    }
}

TEST(RgbSettingsAtInit, NeverWorkingSettingsAreRefusedNamingFileAndItem) {
    std::vector<InitCase> cases = kPatchCases;
    cases.push_back(
        {"zero output height", {{"NetOutputH", "0", ""}}, "NetOutputH = 0, a patch size must be at least 1"});
    cases.push_back({"channels beyond 32-bit buffers",
                     {{"ImgChannel", "2147483647", "TeleRemosaic"}},
                     "NetInputH = 96 x NetInputW = 96 x 2147483650 channels (TeleRemosaic ImgChannel + "
                     "AdditionalParamChannel) is more than 2147483647 bytes of float samples"});
    cases.push_back({"output channels beyond 32-bit buffers",
                     {{"NetOutputChannel", "100000", ""}},
                     "NetOutputH = 192 x NetOutputW = 192 x 100000 channels (NetOutputChannel)"});
    // More parameter channels than slots is refused at the frame, as before.
    cases.push_back({"eleven parameter channels", {{"AdditionalParamChannel", "11", "TeleQuad"}}, nullptr});
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TempDir dir;
        vtest::RgbSettings s = vtest::SmallPatchSettings();
        for (const Change& ch : c.changes) {
            s.Set(ch.key, ch.value, ch.group);
        }
        vtest::WriteSettings(dir.Path(), s);
        vtest::LogCapture cap;
        vtest::RgbSRHandle algo(dir.Path());
        if (c.line == nullptr) {
            EXPECT_EQ(0u, algo.initResult) << cap.Dump();
            continue;
        }
        EXPECT_EQ(PLQ::RC_InitFailed, algo.initResult);
        EXPECT_TRUE(cap.Has("settings file " + dir.Path() + "rgbSRconfig.xml: " + c.line, kE)) << cap.Dump();
    }
}

// "nan" and "inf" convert as numbers but turned the whole output white with RC_OK. They are
// refused like "abc", and the refusal names the item and its group.
TEST(RgbSRParamValue, NonFiniteValuesAreRefusedNamingTheItem) {
    struct {
        const char* value;
        const char* group;
        int32_t teleMode;
        const char* token;
    } cases[] = {
        {"nan 0 0", "TeleQuad", 1, "nan"},
        {"inf 0 0", "TeleQuad", 1, "inf"},
        {"0.75 -INF 0", "TeleRemosaic", 2, "-INF"},
        {"0.75 0 NaN", "TeleRemosaic", 2, "NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        vtest::TempDir dir;
        vtest::WriteSettings(dir.Path(), vtest::SmallPatchSettings().Set("ParamValue", c.value, c.group));
        vtest::LogCapture cap;
        vtest::RgbSRHandle algo(dir.Path());
        ASSERT_EQ(0u, algo.initResult) << cap.Dump();
        vtest::RgbSRFrame in(80, 64, 80, IMG_FORMAT_NV21), out(160, 128, 160, IMG_FORMAT_NV21);
        in.FillInGamut(3);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out, c.teleMode);
        EXPECT_EQ(static_cast<uint32_t>(PLQ::RC_Error), algo.Process(param));
        EXPECT_TRUE(cap.Has(std::string("addition param \"") + c.token + "\" is not a finite number", kE))
            << cap.Dump();
        EXPECT_TRUE(cap.Has(
            std::string("SpilteAdditionParamValue failed: ParamValue \"") + c.value + "\" of " + c.group, kE))
            << cap.Dump();
        EXPECT_EQ(std::vector<uint8_t>(out.Bytes(), vtest::kUnwrittenByte),
                  std::vector<uint8_t>(out.Data(), out.Data() + out.Bytes()));
    }
}

// Several engines would finish patches out of the order the writers need: refused.
TEST(NpuTasks, MoreThanOneIsRefused) {
    nntest::NetJob job(200, 150, 96);
    for (uint32_t tasks : {2u, 4u}) {
        SCOPED_TRACE(tasks);
        vtest::LogCapture cap;
        PLQ::NetWork net;
        EXPECT_EQ(PLQ::RC_InvalidArgument, net.InitVareloNets(&tasks, &job.param));
        EXPECT_TRUE(cap.HasLine("InitVareloNets",
                                "npuTaskNum " + std::to_string(tasks) +
                                    " invalid, the patches are written in order by one NPU task only",
                                kE))
            << cap.Dump();
    }
    uint32_t one = 1;
    PLQ::NetWork net;
    EXPECT_EQ(PLQ::RC_OK, net.InitVareloNets(&one, &job.param));
}

}  // namespace
