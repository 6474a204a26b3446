// The moiré plug-in's colour path ("ImgChannel" 3): whole frames through the library with the
// three-channel identity model, which must give back the frame as the colour conversions
// round it (NV12 through the OpenCL program, NV21 on the CPU); the line that names the path;
// and the failures of a path that does not fit its frame or its model.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AlgoHandle.h"
#include "CameraHost.h"
#include "LogCapture.h"
#include "LumaPluginTestUtil.h"
#include "algo/CPluginAlgo.h"
#include "color/ColorConvert.h"
#include "color/ColorRestore.h"
#include "image/IMMAllocator.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/ResultCode.h"

namespace PLQ {
namespace {

using vtest::CameraFrame;

// A 4:2:0 frame `offset` bytes into its camera-host buffer (guard bytes before and after it).
class GpuFrame : public vtest::CameraHostFrame {
  public:
    GpuFrame(uint32_t width, uint32_t height, uint32_t stride, uint32_t format, size_t offset = 0)
        : CameraHostFrame(static_cast<size_t>(stride) * height * 3 / 2, vtest::FrameOffset{offset}, width,
                          height, stride, format, 1) {}
    bool AllBytesAre(uint8_t value) const {
        return std::all_of(Data(), Data() + Bytes(), [value](uint8_t b) { return b == value; });
    }
};

const std::string kTestModels = std::string(VARELO_SOURCE_DIR) + "/models/test/";

vtest::Settings ColourSettings(const char* model = "identity_3ch_fp.bin", const char* channels = "3") {
    vtest::Settings s =
        vtest::With(vtest::With(vtest::DeMoireSettingsFile(), "ModelPath", kTestModels), "ModelName", model);
    s.push_back({"ImgChannel", channels});
    return s;
}

// The frame through the CPU conversions to packed RGB and back: what an identity network
// gives back, up to the network's own rounding.
std::vector<uint8_t> ColourRoundTrip(const GpuFrame& in) {
    const int w = static_cast<int>(in.img.width), h = static_cast<int>(in.img.height);
    const int stride = static_cast<int>(in.img.strideWidth);
    const bool nv12 = in.img.format == IMG_FORMAT_NV12;
    std::vector<char> rgb(static_cast<size_t>(w) * h * 3);
    std::vector<uint8_t> back(in.Data(), in.Data() + static_cast<size_t>(stride) * h * 3 / 2);
    const char* src = reinterpret_cast<const char*>(in.Data());
    char* dst = reinterpret_cast<char*>(back.data());
    EXPECT_EQ(0, nv12 ? ConvertNV12ToRGB(src, rgb.data(), w, h, stride)
                      : ConvertNV21ToRGB(src, rgb.data(), w, h, stride));
    // NV21 goes back through the conversion that restores what the 8-bit steps took, for a
    // float network's truncated output; NV12 through the GPU kernel's plain one.
    const NVSource source{src, w, h, stride, true};
    EXPECT_EQ(0, nv12 ? ConvertRGBToNV12(rgb.data(), dst, w, h, stride)
                      : ConvertRGBToNVRestored(rgb.data(), dst, w, h, stride, true, source, true));
    return back;
}

struct Geometry {
    uint32_t width, height, stride, format;
};

void PrintTo(const Geometry& g, std::ostream* os) {
    *os << (g.format == IMG_FORMAT_NV12 ? "NV12 " : "NV21 ") << g.width << "x" << g.height << " stride "
        << g.stride;
}

class ColourFrames : public ::testing::TestWithParam<Geometry> {};

// Samples within 1 of the round trip everywhere (the identity's float result is truncated to
// 8 bits, and a one-step change of R, G or B moves a luma or chroma sample by at most 1),
// the rows' gaps beyond the width unwritten, nothing written outside the frame.
TEST_P(ColourFrames, IdentityModelGivesBackTheFrameWithinTheColourRoundTrip) {
    const Geometry g = GetParam();
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), ColourSettings());
    vtest::LogCapture cap;
    vtest::AlgoHandle algo(dir.Path(), 3);
    ASSERT_EQ(0u, algo.initResult) << cap.Dump();

    GpuFrame in(g.width, g.height, g.stride, g.format), out(g.width, g.height, g.stride, g.format);
    // Smooth colour gradients with noise: colours a camera frame has, round trip close to 1.
    for (uint32_t y = 0; y < g.height * 3 / 2; ++y) {
        for (uint32_t x = 0; x < g.stride; ++x) {
            const uint32_t base =
                y < g.height ? (x * 255 / g.width + y) : (x % 2 == 0 ? 96 + y % 64 : 160 - x % 64);
            in.Data()[static_cast<size_t>(y) * g.stride + x] =
                static_cast<uint8_t>(base + (x * 7 + y * 13) % 5);
        }
    }
    out.Fill(vtest::kUnwrittenByte);
    const std::vector<uint8_t> want = ColourRoundTrip(in);
    AlgoProcessParm param = vtest::ProcessParamOf(in, out, 1);
    ASSERT_EQ(0u, algo.Process(param)) << cap.Dump();

    size_t off = 0, gapWritten = 0;
    for (uint32_t y = 0; y < g.height * 3 / 2; ++y) {
        for (uint32_t x = 0; x < g.stride; ++x) {
            const size_t i = static_cast<size_t>(y) * g.stride + x;
            const int d = static_cast<int>(out.Data()[i]) - want[i];
            off += x < g.width && (d > 1 || d < -1);
            gapWritten += x >= g.width && out.Data()[i] != vtest::kUnwrittenByte;
        }
    }
    EXPECT_EQ(0u, off) << "samples off the colour round trip by more than 1";
    EXPECT_EQ(0u, gapWritten) << "bytes beyond the width written";
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_TRUE(cap.Has("DeMoire colour path: packed RGB, 3 channels", 4)) << cap.Dump();
    EXPECT_FALSE(cap.Has("DeMoire luma path"));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ColourFrames,
    ::testing::Values(Geometry{640, 480, 640, IMG_FORMAT_NV12}, Geometry{640, 480, 640, IMG_FORMAT_NV21},
                      Geometry{1000, 750, 1024, IMG_FORMAT_NV12}, Geometry{1000, 750, 1024, IMG_FORMAT_NV21},
                      Geometry{456, 456, 512, IMG_FORMAT_NV12}, Geometry{1920, 1080, 1920, IMG_FORMAT_NV21}));

// NV12 frames need not begin their camera buffers: input and output frames at offsets a
// sub-buffer of the pool can start at and at offsets no device can (64, 1: copies) come out
// as the same frames at offset 0 do.
TEST(ColourFrameOffsets, NV12FramesInsideTheirBuffersComeOutAsAtTheirStart) {
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), ColourSettings());
    vtest::LogCapture cap;
    vtest::AlgoHandle algo(dir.Path(), 3);
    ASSERT_EQ(0u, algo.initResult) << cap.Dump();
    const uint32_t w = 456, h = 456, stride = 512;
    auto run = [&](size_t inOffset, size_t outOffset) {
        GpuFrame in(w, h, stride, IMG_FORMAT_NV12, inOffset), out(w, h, stride, IMG_FORMAT_NV12, outOffset);
        for (size_t i = 0; i < in.Bytes(); ++i) {
            in.Data()[i] = static_cast<uint8_t>(90 + (i % stride) / 8 + (i * 7) % 5);
        }
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParamOf(in, out, 1);
        cap.Clear();
        EXPECT_EQ(0u, algo.Process(param)) << cap.Dump();
        EXPECT_TRUE(in.GuardsIntact());
        EXPECT_TRUE(out.GuardsIntact());
        return std::vector<uint8_t>(out.Data(), out.Data() + out.Bytes());
    };
    const std::vector<uint8_t> atStart = run(0, 0);
    ASSERT_FALSE(
        std::all_of(atStart.begin(), atStart.end(), [](uint8_t b) { return b == vtest::kUnwrittenByte; }));
    const size_t offsets[][2] = {{4096, 128}, {64, 4096}, {128, 1}};
    for (const auto& o : offsets) {
        SCOPED_TRACE("input at " + std::to_string(o[0]) + ", output at " + std::to_string(o[1]));
        EXPECT_TRUE(atStart == run(o[0], o[1])) << "output differs from the frame at offset 0";
    }
}

// The plug-in driven directly, over the pool allocator of the camera host.
class ColourPlugin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(GetAllocator(MM_POOL)->RegisterAllocator(
            const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor())));
    }

    std::shared_ptr<CPluginAlgo> Make(const vtest::Settings& items) {
        vtest::WriteSettings(dir.Path(), items);
        auto algo = CreateDeMoireAlgo();
        AlgoInitParam init{};
        init.configPath = dir.Path().c_str();
        EXPECT_EQ(0u, algo->Init(&init)) << cap.Dump();
        return algo;
    }

    vtest::TempDir dir;
    vtest::LogCapture cap;
};

// The settings name the path: without "ImgChannel" the luma path, with 3 the colour path,
// whose network takes and gives three channels.
TEST_F(ColourPlugin, SettingsNameThePathAndItsSizes) {
    auto luma = Make(vtest::DeMoireSettingsFile());
    EXPECT_TRUE(cap.HasLine("Init", "inputNetHeight = 488, inputNetWidth = 488, inputNetSize = 238144", 4));
    CameraFrame in(640, 480, 640, IMG_FORMAT_NV21), out(640, 480, 640, IMG_FORMAT_NV21);
    in.FillRandom(2);
    AlgoProcessParm param = vtest::ProcessParam(in, out);
    cap.Clear();
    ASSERT_EQ(0u, luma->Process(&param)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("CallNetEngine", "DeMoire luma path: 1 channel, chroma copied", 4));
    EXPECT_FALSE(cap.Has("colour path"));

    cap.Clear();
    auto colour = Make(ColourSettings());
    EXPECT_TRUE(cap.HasLine("Init", "inputNetHeight = 488, inputNetWidth = 488, inputNetSize = 714432", 4));
    EXPECT_TRUE(cap.HasLine("Init", "outputNetHeight = 488, outputNetWidth = 488 outputNetSize = 714432", 4));
    cap.Clear();
    ASSERT_EQ(0u, colour->Process(&param)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("CallNetEngine", "DeMoire colour path: packed RGB, 3 channels", 4));
    EXPECT_TRUE(cap.Has("_YUV2RGB_")) << "the NV21 frame is converted on the CPU step";
}

// A path that does not fit its frame or its model fails with its line and leaves the output
// frame untouched; every work buffer goes back.
TEST_F(ColourPlugin, FailuresAreReportedAndLeaveTheOutput) {
    struct Case {
        const char* what;
        const char* model;
        const char* channels;
        uint32_t width;
        uint32_t result;
        const char* line;
    } cases[] = {
        {"two channels", "identity_3ch_fp.bin", "2", 640, RC_InvalidArgument,
         "ImgChannel = 2: the moire network takes 1 (luma) or 3 (RGB) channels"},
        {"odd width", "identity_3ch_fp.bin", "3", 641, RC_InvalidArgument,
         "colour path: frame 641 x 480 is not of even width and height"},
        {"luma model on the colour path", "identity_1ch_fp.bin", "3", 640, RC_NpuFailed,
         "RunPelunNets return error"},
        {"colour model on the luma path", "identity_3ch_fp.bin", "1", 640, RC_NpuFailed,
         "RunPelunNets return error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto algo = Make(ColourSettings(c.model, c.channels));
        CameraFrame in(c.width, 480, 704, IMG_FORMAT_NV21), out(c.width, 480, 704, IMG_FORMAT_NV21);
        const int liveBefore = CameraHostLiveBuffers();
        in.FillRandom(4);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out);
        cap.Clear();
        EXPECT_EQ(c.result, algo->Process(&param));
        EXPECT_TRUE(cap.Has(c.line, 6)) << cap.Dump();
        EXPECT_TRUE(cap.HasLine("Process", "CallNetEngine Error", 6));
        if (std::string(c.channels) == "3") {
            EXPECT_TRUE(out.AllBytesAre(vtest::kUnwrittenByte)) << "output frame written";
        }
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_EQ(liveBefore, CameraHostLiveBuffers()) << "work buffers left";
    }
}

// The raw output dump of the colour path is the network's packed RGB result, as long as the
// buffer it is taken from: for the identity model the frame's RGB within 1. Runs with dumps on.
TEST_F(ColourPlugin, RawOutputDumpIsTheNetworksRgb) {
    if (!GetDebugSwitches().dumpFile) {
        GTEST_SKIP() << "needs vendor.camera.plq.VareloAlgo.dumpfile.enable";
    }
    ASSERT_EQ(0, std::system(("rm -rf '" + DumpDir() + "' && mkdir -p '" + DumpDir() + "'").c_str()));
    auto algo = Make(ColourSettings());
    const int w = 640, h = 480;
    CameraFrame in(w, h, 704, IMG_FORMAT_NV21), out(w, h, 704, IMG_FORMAT_NV21);
    in.FillRandom(8);
    AlgoProcessParm param = vtest::ProcessParam(in, out);
    ASSERT_EQ(0u, algo->Process(&param)) << cap.Dump();
    std::string raw;
    DIR* d = opendir(DumpDir().c_str());
    for (dirent* e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        if (std::string(e->d_name).rfind("NV21U8_mOutputBuffer", 0) == 0) {
            raw = DumpDir() + e->d_name;
        }
    }
    if (d != nullptr) {
        closedir(d);
    }
    ASSERT_FALSE(raw.empty()) << cap.Dump();
    std::ifstream f(raw, std::ios::binary);
    const std::vector<uint8_t> dumped((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<char> rgb(static_cast<size_t>(w) * h * 3);
    ASSERT_EQ(0, ConvertNV21ToRGB(reinterpret_cast<const char*>(in.Data()), rgb.data(), w, h, 704));
    ASSERT_EQ(rgb.size(), dumped.size());
    size_t off = 0;
    for (size_t i = 0; i < rgb.size(); ++i) {
        const int diff = static_cast<int>(static_cast<uint8_t>(rgb[i])) - dumped[i];
        off += diff > 1 || diff < -1;
    }
    EXPECT_EQ(0u, off);
}

// Without the OpenCL program an NV12 frame cannot be converted: the failure is the
// conversion's, the output untouched. Runs where the program property names no file.
TEST(ColourWithoutProgram, NV12FrameFailsAtItsConversion) {
    struct stat st {};
    const char* program = std::getenv("vendor.camera.plq.VareloAlgo.clprogram");
    if (program == nullptr || stat(program, &st) == 0) {
        GTEST_SKIP() << "the OpenCL program is there";
    }
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), ColourSettings());
    vtest::LogCapture cap;
    vtest::AlgoHandle algo(dir.Path(), 3);
    ASSERT_EQ(0u, algo.initResult) << cap.Dump();
    GpuFrame in(640, 480, 640, IMG_FORMAT_NV12), out(640, 480, 640, IMG_FORMAT_NV12);
    in.Fill(77);
    out.Fill(vtest::kUnwrittenByte);
    AlgoProcessParm param = vtest::ProcessParamOf(in, out, 1);
    EXPECT_EQ(static_cast<uint32_t>(RC_Error), algo.Process(param));
    EXPECT_TRUE(cap.Has("kernel clYUVtoRGB is not in the OpenCL program", 6)) << cap.Dump();
    EXPECT_TRUE(cap.Has("ConvertNV12ToRGBGPUMat failed!", 6));
    EXPECT_TRUE(out.AllBytesAre(vtest::kUnwrittenByte));
}

}  // namespace
}  // namespace PLQ
