// Whole 1920 × 1080 frames through AlgoInit / AlgoProcess / AlgoDeinit with the reference
// camera host and the identity models: text super-resolution (float and quantised) and moiré
// removal, NV12 and NV21, rows as long as the width and longer.
#include <gtest/gtest.h>

#include <string>

#include "CameraHost.h"
#include "LogCapture.h"
#include "LumaPluginTestUtil.h"
#include "TempDir.h"
#include "VareloAlgoInterface.h"
#include "util/DebugSwitches.h"

namespace {

using vtest::CameraFrame;

struct Algorithm {
    const char* name;
    uint8_t type;
    const char* quantitativeNetwork;
};

void PrintTo(const Algorithm& a, std::ostream* os) {
    *os << a.name;
}

class LumaFrames : public ::testing::TestWithParam<Algorithm> {};

TEST_P(LumaFrames, IdentityModelKeepsEveryFrame) {
    const Algorithm a = GetParam();
    vtest::TempDir dir;
    // The host's settings over the identity placeholders under the bundled model names.
    vtest::WriteSettings(dir.Path(),
                         vtest::With(a.type == 3 ? vtest::DeMoireSettingsFile() : vtest::TextSettings(),
                                     "quantitativeNetwork", a.quantitativeNetwork));
    const std::string configPath = dir.Path();
    const int liveBefore = CameraHostLiveBuffers();
    AlgoInitParam init{};
    init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
    init.configPath = configPath.c_str();
    init.algoType = a.type;
    void* handle = nullptr;
    vtest::LogCapture cap;
    ASSERT_EQ(0u, AlgoInit(&handle, &init, sizeof(init))) << cap.Dump();

    int32_t frameNum = 0;
    for (uint32_t format : {IMG_FORMAT_NV12, IMG_FORMAT_NV21}) {
        for (uint32_t stride : {1920u, 1984u}) {
            SCOPED_TRACE((format == IMG_FORMAT_NV12 ? "NV12 stride " : "NV21 stride ") +
                         std::to_string(stride));
            CameraFrame in(1920, 1080, stride, format);
            CameraFrame out(1920, 1080, stride, format);
            in.FillRandom(stride + format);
            out.Fill(vtest::kUnwrittenByte);
            AlgoProcessParm param = vtest::ProcessParam(in, out, ++frameNum);
            cap.Clear();
            ASSERT_EQ(0u, AlgoProcess(handle, &param, sizeof(param))) << cap.Dump();
            vtest::ExpectIdentityFrame(in, out);
        }
    }
    if (std::string(a.quantitativeNetwork) == "1") {
        EXPECT_TRUE(cap.Has("quantitativeNetwork 1")) << cap.Dump();
        EXPECT_TRUE(cap.Has("Text SR modelName text_enhance_quant.bin")) << cap.Dump();
    }
    EXPECT_EQ(0u, AlgoDeinit(&handle));
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers()) << "camera buffers left after AlgoDeinit";
}

INSTANTIATE_TEST_SUITE_P(Algorithms, LumaFrames,
                         ::testing::Values(Algorithm{"TextSRFloat", 1, "0"}, Algorithm{"TextSRQuant", 1, "1"},
                                           Algorithm{"DeMoire", 3, "0"}),
                         [](const ::testing::TestParamInfo<Algorithm>& i) {
                             return std::string(i.param.name);
                         });

// Every work buffer goes back to the camera host, on success and on refusal; with memory
// debug on the trace has seen them all and reports nothing left when the handle goes.
TEST(MemoryDebug, NoBufferLeftAfterDeinit) {
    const int liveBefore = CameraHostLiveBuffers();
    vtest::LogCapture cap;
    // Moiré removal on its luma path (a one-channel model), which this test covers: the
    // bundled settings run the colour path.
    vtest::TempDir lumaMoire;
    vtest::WriteSettings(lumaMoire.Path(), vtest::DeMoireSettingsFile());
    for (uint8_t type : {uint8_t{1}, uint8_t{3}}) {
        const std::string configPath =
            type == 3 ? lumaMoire.Path() : std::string(VARELO_BINARY_DIR) + "/config/";
        AlgoInitParam init{};
        init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
        init.configPath = configPath.c_str();
        init.algoType = type;
        void* handle = nullptr;
        ASSERT_EQ(0u, AlgoInit(&handle, &init, sizeof(init))) << cap.Dump();
        {
            CameraFrame in(640, 480, 704, IMG_FORMAT_NV12), out(640, 480, 704, IMG_FORMAT_NV12);
            CameraFrame other(640, 480, 640, IMG_FORMAT_NV12);
            in.FillRandom(4);
            out.Fill(vtest::kUnwrittenByte);
            AlgoProcessParm param = vtest::ProcessParam(in, out);
            EXPECT_EQ(0u, AlgoProcess(handle, &param, sizeof(param))) << cap.Dump();
            param.outputImg = &other.img;
            EXPECT_NE(0u, AlgoProcess(handle, &param, sizeof(param)));
        }
        EXPECT_EQ(0u, AlgoDeinit(&handle));
    }
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers());
    EXPECT_FALSE(cap.Has("[MMLeak]")) << cap.Dump();
    if (PLQ::GetDebugSwitches().memoryDebug) {
        // Four work buffers for each algorithm's first frame; the refused second frame gets none.
        EXPECT_EQ(8u, cap.Count("malloc buffer(", 3));
        EXPECT_EQ(8u, cap.Count("free buffer(", 3));
    }
}

}  // namespace
