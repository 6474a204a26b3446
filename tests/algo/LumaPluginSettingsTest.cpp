// The luma plug-ins driven directly: settings that choose borders and models, frames that are
// refused before any buffer outside them could be touched, engine failures, and the
// operations' argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CameraHost.h"
#include "LogCapture.h"
#include "LumaPluginTestUtil.h"
#include "algo/CPluginAlgo.h"
#include "image/IMMAllocator.h"
#include "util/ResultCode.h"

namespace PLQ {
namespace {

using vtest::CameraFrame;

// Lets the same tests run over either plug-in. The name is also part of the log tag that
// TimerLines looks for, and the first two steps must be the enclosing ones, because the refusal
// test expects no time logged for exactly those two.
struct PlugIn {
    const char* name;
    // Functions instead of ready objects, so that every test, and every case inside one, starts
    // from a new plug-in and its own copy of the settings.
    std::shared_ptr<CPluginAlgo> (*create)();
    vtest::Settings (*settings)();
    std::vector<std::string> steps;  // timed steps of one frame, outermost first
};

const PlugIn kText{"CTextSRAlgo",
                   CreateTextSRAlgo,
                   vtest::TextSettings,
                   {"CTextSRAlgo_Process", "__TextSRCallNetEngine__", "NVInput", "_InitTextSRNets_",
                    "_RunTextSRNets_", "NVInput4"}};
const PlugIn kDeMoire{"CDeMoireAlgo",
                      CreateDeMoireAlgo,
                      vtest::DeMoireSettingsFile,
                      {"DeMoireAlgo_Process", "__DeMoireCallNetEngine__", "NVInput", "InitVareloNets",
                       "__RunDeblurNets__", "NVInput3", "NVInput4"}};

// Found by googletest through the argument's namespace; it makes failure messages show the
// plug-in's name as the parameter.
void PrintTo(const PlugIn& p, std::ostream* os) {
    *os << p.name;
}

// The work buffers come from the pool allocator, which forwards to the camera host.
class LumaPlugin : public ::testing::TestWithParam<PlugIn> {
  protected:
    // Runs once per test suite. The fixtures derived from this one inherit it, so the same
    // descriptor is registered again for each of their suites and that has to succeed too.
    static void SetUpTestSuite() {
        ASSERT_TRUE(GetAllocator(MM_POOL)->RegisterAllocator(
            const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor())));
    }

    // A plug-in initialised from a settings file with these items.
    std::shared_ptr<CPluginAlgo> Make(const vtest::Settings& items) {
        // Every call writes the same textSRconfig.xml in the fixture's one directory. Tests that
        // call Make in a loop depend on the new items replacing those of the previous case.
        vtest::WriteSettings(dir.Path(), items);
        auto algo = GetParam().create();
        EXPECT_TRUE(algo);
        AlgoInitParam init{};
        init.configPath = dir.Path().c_str();
        // The checks are EXPECT because a fatal assertion cannot be used in a function that
        // returns a value. Tests of a failing Init cannot use Make and create the plug-in
        // themselves.
        EXPECT_EQ(0u, algo->Init(&init)) << cap.Dump();
        return algo;
    }

    bool HasLine(const std::string& fn, const std::string& message, int priority = -1) const {
        return cap.HasLine(fn, message, priority);
    }

    // "[Time]" lines of the plug-in's timers for `label`.
    size_t TimerLines(const std::string& label) const {
        std::string head = "[Time] " + label;
        // "[Time] " takes 7 characters and the label is padded with spaces to 40. The padding
        // makes the match exact: the head for "NVInput" has a space where a line for "NVInput4"
        // has its 4, so the two steps are counted apart.
        head.resize(7 + 40, ' ');
        head += ": ";
        size_t n = 0;
        for (const auto& l : cap.Lines()) {
            // Adds 1 for a line with the plug-in's timer tag whose text begins with the head;
            // rfind from position 0 matches at the start only.
            n += l.tag == std::string("PLQ.VareloAlgo.") + GetParam().name + ".Timer" &&
                 l.text.rfind(head, 0) == 0;
        }
        return n;
    }

    vtest::TempDir dir;
    vtest::LogCapture cap;
};

// A small frame covers 2 × 2 patches of 488.
constexpr uint32_t kW = 640, kH = 480;

// A stride of 704 over a width of 640 leaves 64 bytes at the end of each row, so the identity
// check also proves that the gaps of the luma rows stay unwritten.
TEST_P(LumaPlugin, SmallFrameThroughTheIdentityModel) {
    auto algo = Make(GetParam().settings());
    CameraFrame in(kW, kH, 704, IMG_FORMAT_NV21), out(kW, kH, 704, IMG_FORMAT_NV21);
    in.FillRandom(5);
    out.Fill(vtest::kUnwrittenByte);
    AlgoProcessParm param = vtest::ProcessParam(in, out);
    ASSERT_EQ(0u, algo->Process(&param)) << cap.Dump();
    vtest::ExpectIdentityFrame(in, out);
    EXPECT_TRUE(HasLine("CallNetEngine", "NNAdapterProcess End", 4));
    for (const std::string& step : GetParam().steps) {
        // Exactly one line per step: a step timed twice fails the test just as a missing one does.
        EXPECT_EQ(1u, TimerLines(step)) << step << "\n" << cap.Dump();
    }
}

// The overrides are strings because they go into the settings file as text. The line with the
// borders is expected at priority 4 and the failure at priority 6, both from CallNetEngine.
struct Borders {
    const char* overrideW;
    const char* overrideH;
    const char* logged;
    uint32_t result;
    const char* failure;
};

// Borders are half the overrides, truncated toward zero. Overrides other than the engine's
// overlap of 32 are refused before any work buffer is allocated.
TEST_P(LumaPlugin, OverridesGiveHalfBordersAndOnlyTheEngineOverlapRuns) {
    // 33 / 2 gives 16, the same border as the accepted 32, so the second case shows that the
    // override itself is compared and not the border. -3 / 2 gives -1, where rounding down would
    // give -2.
    const Borders cases[] = {
        {"33", "-3", "overrideW = 33, overrideH = -3, borderW = 16, borderH = -1", RC_InvalidArgument,
         "overrideW = 33, overrideH = -3 differ from the network overlap 32"},
        {"33", "33", "overrideW = 33, overrideH = 33, borderW = 16, borderH = 16", RC_InvalidArgument,
         "overrideW = 33, overrideH = 33 differ from the network overlap 32"},
        {"-3", "-3", "overrideW = -3, overrideH = -3, borderW = -1, borderH = -1", RC_InvalidArgument,
         "overrideW = -3, overrideH = -3 differ from the network overlap 32"},
    };
    for (const Borders& b : cases) {
        SCOPED_TRACE(b.logged);
        auto algo = Make(vtest::With(vtest::With(GetParam().settings(), "overrideW", b.overrideW),
                                     "overrideH", b.overrideH));
        CameraFrame in(kW, kH, kW, IMG_FORMAT_NV12), out(kW, kH, kW, IMG_FORMAT_NV12);
        in.FillRandom(1);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out);
        // Drops the lines of Init, so that the checks below see what Process logged.
        cap.Clear();
        EXPECT_EQ(b.result, algo->Process(&param));
        EXPECT_TRUE(HasLine("CallNetEngine", b.logged, 4)) << cap.Dump();
        EXPECT_TRUE(HasLine("CallNetEngine", b.failure, 6)) << cap.Dump();
        EXPECT_TRUE(HasLine("Process", "CallNetEngine Error", 6));
        EXPECT_TRUE(out.AllBytesAre(vtest::kUnwrittenByte));
    }
}

// The directory and the file name are simply joined, so the trailing slash in the path is needed.
// Both plug-ins read a file of the same name.
TEST_P(LumaPlugin, MissingSettingsFileFailsInit) {
    auto algo = GetParam().create();
    AlgoInitParam init{};
    init.configPath = "/nonexistent/";
    EXPECT_EQ(static_cast<uint32_t>(RC_InitFailed), algo->Init(&init));
    EXPECT_TRUE(HasLine("Init", "xml_file: /nonexistent/textSRconfig.xml", 4)) << cap.Dump();
    EXPECT_TRUE(HasLine("Init", "read xml fail! ret = RC_Error", 6)) << cap.Dump();
}

TEST_P(LumaPlugin, NullRecordsAndRepeatedDeinit) {
    auto algo = GetParam().create();
    EXPECT_EQ(static_cast<uint32_t>(RC_NullPointer), algo->Init(nullptr));
    EXPECT_EQ(static_cast<uint32_t>(RC_NullPointer), algo->Process(nullptr));
    // One line from Init and one from Process, both counted over the whole test.
    EXPECT_EQ(2u, cap.Count("param is nullptr", 6));
    // This plug-in was never initialised, so Deinit must succeed with nothing set up, and again on
    // the second call.
    EXPECT_EQ(0u, algo->Deinit());
    EXPECT_EQ(0u, algo->Deinit());
}

// One frame pair that must be refused. Both frames share the format, while the output has its own
// geometry so that it can differ from the input's. The line is the whole message expected from
// CallNetEngine at priority 6.
struct Refusal {
    const char* what;
    uint32_t inW, inH, inStride, format;
    uint32_t outW, outH, outStride;
    int32_t sizeShort;  // bytes missing from the input's size field
    uint32_t result;
    const char* line;
};

// Frames that would make the plug-in read or write outside a buffer are refused before
// any network runs; the output frame is left as it was.
TEST_P(LumaPlugin, RefusesFramesItCannotProcessSafely) {
    // The sizes in the messages follow from the 32 added by the overrides: 400 + 32 = 432 and 300
    // + 32 = 332 are below the patch side of 488, while 480 + 32 = 512 is enough. A frame of 640 x
    // 480 takes 640 * 480 * 3 / 2 = 460800 bytes, so one byte less is reported as 460799.
    const Refusal cases[] = {
        {"output narrower", kW, kH, kW, IMG_FORMAT_NV12, kW - 8, kH, kW, 0, RC_InvalidArgument,
         "output frame 632 x 480 stride 640 differs from the input frame 640 x 480 stride 640"},
        {"output lower", kW, kH, kW, IMG_FORMAT_NV12, kW, kH - 2, kW, 0, RC_InvalidArgument,
         "output frame 640 x 478 stride 640 differs from the input frame 640 x 480 stride 640"},
        {"output stride", kW, kH, 704, IMG_FORMAT_NV12, kW, kH, kW, 0, RC_InvalidArgument,
         "output frame 640 x 480 stride 640 differs from the input frame 640 x 480 stride 704"},
        {"narrower than a patch", 400, kH, 400, IMG_FORMAT_NV12, 400, kH, 400, 0, RC_InvalidArgument,
         "padded image 432 x 512 smaller than the network patch 488 x 488"},
        {"lower than a patch", kW, 300, kW, IMG_FORMAT_NV21, kW, 300, kW, 0, RC_InvalidArgument,
         "padded image 672 x 332 smaller than the network patch 488 x 488"},
        {"stride below width", kW, kH, kW - 1, IMG_FORMAT_NV12, kW, kH, kW - 1, 0, RC_InvalidArgument,
         "invalid frame: width = 640, height = 480, strideWidth = 639"},
        {"input buffer short", kW, kH, kW, IMG_FORMAT_NV12, kW, kH, kW, 1, RC_InvalidArgument,
         "frame buffers too small: input size = 460799, output size = 460800, frame bytes = 460800"},
        {"8-bit RGB", kW, kH, kW, IMG_FORMAT_RGB_U8, kW, kH, kW, 0, RC_InvalidArgument,
         "unsupport img format 0: only NV12 and NV21 frames"},
        {"16-bit RGB", kW, kH, kW, IMG_FORMAT_RGB_U16, kW, kH, kW, 0, RC_InvalidArgument,
         "unsupport img format 3: only NV12 and NV21 frames"},
        // Empty frames are refused by their geometry before any work buffer is allocated.
        {"width and stride 0", 0, kH, 0, IMG_FORMAT_NV12, 0, kH, 0, 0, RC_InvalidArgument,
         "invalid frame: width = 0, height = 480, strideWidth = 0"},
        {"height 0", kW, 0, kW, IMG_FORMAT_NV12, kW, 0, kW, 0, RC_InvalidArgument,
         "invalid frame: width = 640, height = 0, strideWidth = 640"},
    };
    // One plug-in takes all the cases in turn, so a refusal must leave it able to judge the next
    // frame.
    auto algo = Make(GetParam().settings());
    // Taken after Init, so whatever that keeps is part of the baseline. The two buffers expected
    // on top of it at the end of each case are the input and output frames of that case.
    const int liveBefore = CameraHostLiveBuffers();
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.what);
        // A height of 0 is put into the image record only after the buffer was made for 2 rows,
        // which is 640 * 2 * 3 / 2 = 1920 bytes at this width.
        CameraFrame in(r.inW, r.inH == 0 ? 2 : r.inH, r.inStride, r.format);
        CameraFrame out(r.outW, r.outH == 0 ? 2 : r.outH, r.outStride, r.format);
        in.img.height = r.inH;
        out.img.height = r.outH;
        // Lowers the size field alone; the buffer behind it keeps its full length.
        in.img.size -= r.sizeShort;
        in.FillRandom(3);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out);
        cap.Clear();
        EXPECT_EQ(r.result, algo->Process(&param));
        EXPECT_TRUE(HasLine("CallNetEngine", r.line, 6)) << cap.Dump();
        EXPECT_TRUE(HasLine("Process", "CallNetEngine Error", 6));
        // Searches the lines since Clear, so a network started for an earlier case or during Init
        // could not be mistaken for one of this case.
        EXPECT_FALSE(cap.Has("npuTaskNum")) << "a network was started";
        // The failed steps log no time.
        EXPECT_EQ(0u, TimerLines(GetParam().steps[0]) + TimerLines(GetParam().steps[1]));
        EXPECT_TRUE(out.AllBytesAre(vtest::kUnwrittenByte));
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_EQ(liveBefore + 2, CameraHostLiveBuffers()) << "work buffers left";
    }
}

TEST_P(LumaPlugin, EngineFailuresComeBackWithTheEngineCode) {
    struct Failure {
        const char* modelDir;
        const char* model;
        uint32_t result;
        // The codes are logged as signed numbers: -2147483648 has the bits 0x80000000 and
        // -2147483632 the bits 0x80000010. Process returns its code unsigned.
        const char* line;
    } cases[] = {
        {"/models/TextSR/", "absent.bin", RC_Error, "InitVareloNets return error, ret = -2147483648"},
        {"/models/test/", "fail_run3.bin", RC_NpuFailed, "RunPelunNets return error, ret = -2147483632"},
    };
    for (const Failure& f : cases) {
        SCOPED_TRACE(f.model);
        // Make expects Init to succeed even with these models, so a missing model file comes to
        // light only when Process sets up the network.
        auto algo = Make(vtest::With(
            vtest::With(GetParam().settings(), "ModelPath", std::string(VARELO_SOURCE_DIR) + f.modelDir),
            "ModelName", f.model));
        // The frames are created after this count and account for the 2 added below; a work buffer
        // kept on the failure path would raise the number further.
        const int liveBefore = CameraHostLiveBuffers();
        CameraFrame in(1024, kH, 1024, IMG_FORMAT_NV12), out(1024, kH, 1024, IMG_FORMAT_NV12);
        in.FillRandom(9);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out);
        cap.Clear();
        EXPECT_EQ(f.result, algo->Process(&param));
        EXPECT_TRUE(HasLine("CallNetEngine", f.line, 6)) << cap.Dump();
        EXPECT_TRUE(HasLine("Process", "CallNetEngine Error", 6));
        EXPECT_TRUE(cap.Has("Exit func ~NetWork")) << "the network is destroyed on the failure path";
        // The chroma plane is copied only after a successful run.
        EXPECT_TRUE(std::all_of(out.Data() + out.LumaBytes(), out.Data() + out.Bytes(),
                                [](uint8_t b) { return b == vtest::kUnwrittenByte; }));
        // The luma rows are not checked for being untouched, since a run that fails part of the
        // way may already have written some; the bytes around the frame must still be intact.
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_EQ(liveBefore + 2, CameraHostLiveBuffers()) << "work buffers left";
    }
}

// The plug-in's name ends the test name, so it may hold only letters, digits and underscores and
// must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(PlugIns, LumaPlugin, ::testing::Values(kText, kDeMoire),
                         [](const ::testing::TestParamInfo<PlugIn>& i) { return std::string(i.param.name); });

// A fixture of its own gives these tests their own parameter list with the text plug-in alone. The
// tests written for LumaPlugin are not repeated, as they belong to that suite's name.
class TextSRPlugin : public LumaPlugin {};

// "quantitativeNetwork" counts by its low 8 bits: 256 is off.
TEST_P(TextSRPlugin, QuantisationSettingChoosesTheModel) {
    // The flag is the value expected in the logs after the setting was reduced: 256 is 0x100,
    // whose low 8 bits are 0, so it selects the float model as "0" does.
    struct Case {
        const char* setting;
        int flag;
        const char* model;
    } cases[] = {{"1", 1, "text_enhance_quant.bin"},
                 {"0", 0, "text_enhance_fp.bin"},
                 {"256", 0, "text_enhance_fp.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        auto algo = Make(vtest::With(vtest::TextSettings(), "quantitativeNetwork", c.setting));
        CameraFrame in(kW, kH, kW, IMG_FORMAT_NV12), out(kW, kH, kW, IMG_FORMAT_NV12);
        in.FillRandom(11);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out);
        cap.Clear();
        ASSERT_EQ(0u, algo->Process(&param)) << cap.Dump();
        EXPECT_TRUE(HasLine("Process", "Text SR initParam.quantitativeNetwork " + std::to_string(c.flag), 4));
        EXPECT_TRUE(HasLine("CallNetEngine", std::string("Text SR modelName ") + c.model, 4)) << cap.Dump();
        // The plug-in's own line was matched above; this one shows that the same flag also reached
        // the engine.
        EXPECT_TRUE(cap.Has("quantitativeNetwork " + std::to_string(c.flag))) << "the engine's own line";
        vtest::ExpectIdentityFrame(in, out);
    }
}

INSTANTIATE_TEST_SUITE_P(PlugIns, TextSRPlugin, ::testing::Values(kText),
                         [](const ::testing::TestParamInfo<PlugIn>& i) { return std::string(i.param.name); });

// Limits the tests below to the moiré plug-in, whose Init messages they spell out.
class DeMoirePlugin : public LumaPlugin {};

// The path is joined without a separator; the moiré file's output patch is never read, so
// an input patch of another size is logged and then refused by Process.
TEST_P(DeMoirePlugin, InitLogsPathsAndPatchSizes) {
    // Only the input patch changes: 256 * 320 = 81920 samples. The output patch stays at 488 * 488
    // = 238144, so the two sizes disagree, yet Make still expects Init to succeed.
    auto algo =
        Make(vtest::With(vtest::With(vtest::DeMoireSettingsFile(), "NetInputH", "256"), "NetInputW", "320"));
    EXPECT_TRUE(HasLine("Init", "xml_file: " + dir.Path() + "textSRconfig.xml", 4));
    EXPECT_TRUE(HasLine("Init", "DeMoire configPath: " + dir.Path(), 4));
    EXPECT_TRUE(HasLine("Init", "inputNetHeight = 256, inputNetWidth = 320, inputNetSize = 81920", 4))
        << cap.Dump();
    EXPECT_TRUE(HasLine("Init", "outputNetHeight = 488, outputNetWidth = 488 outputNetSize = 238144", 4));

    CameraFrame in(kW, kH, kW, IMG_FORMAT_NV12), out(kW, kH, kW, IMG_FORMAT_NV12);
    in.FillRandom(2);
    out.Fill(vtest::kUnwrittenByte);
    AlgoProcessParm param = vtest::ProcessParam(in, out);
    // The mismatch is reported as width x height, 320 x 256, while Init logs the height first.
    EXPECT_EQ(static_cast<uint32_t>(RC_InvalidArgument), algo->Process(&param));
    EXPECT_TRUE(HasLine("CallNetEngine", "output patch 488 x 488 differs from the input patch 320 x 256", 6));
    EXPECT_TRUE(out.AllBytesAre(vtest::kUnwrittenByte));
}

INSTANTIATE_TEST_SUITE_P(PlugIns, DeMoirePlugin, ::testing::Values(kDeMoire),
                         [](const ::testing::TestParamInfo<PlugIn>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace PLQ
