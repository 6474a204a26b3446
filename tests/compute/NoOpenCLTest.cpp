// A machine without any OpenCL platform: the text and moire algorithms' session still
// builds; the RGB algorithm's, which needs its program, fails with a log line.
#include <DMR.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "AlgoInitSession.h"
#include "ClTestUtil.h"
#include "FakePool.h"
#include "LogCapture.h"
#include "SessionSettings.h"
#include "image/ComputeSession.h"
#include "image/DMROCLAdpter.h"
#include "util/ResultCode.h"

namespace {

class NoOpenCL : public testing::Test {
  protected:
    void SetUp() override {
        // The test's process points the ICD loader at an empty vendor directory.
        ASSERT_NE(std::getenv("OCL_ICD_VENDORS"), nullptr);
        cl_uint platforms = 0;
        clGetPlatformIDs(0, nullptr, &platforms);
        ASSERT_EQ(platforms, 0u);
    }
};

TEST_F(NoOpenCL, SessionWithoutProgramBuilds) {
    vtest::LogCapture cap;
    PLQ::MySession settings = vtest::SessionSettings("");
    EXPECT_TRUE(settings.Build()) << cap.Dump();
    DMR::UninitRuntime(PLQ::GetComputeSession());
}

TEST_F(NoOpenCL, SessionWithProgramFailsWithALogLine) {
    vtest::LogCapture cap;
    PLQ::MySession settings = vtest::SessionSettings(vtest::DeblurProgramPath());
    EXPECT_FALSE(settings.Build());
    EXPECT_TRUE(cap.Has("no OpenCL device to build " + vtest::DeblurProgramPath(), 6)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("Build", " DMR::InitRuntime failed! ret =-2", 6)) << cap.Dump();
}

TEST_F(NoOpenCL, AdapterReportsTheMissingInterface) {
    vtest::LogCapture cap;
    EXPECT_EQ(DMR::GetOCLInterface(PLQ::GetComputeSession().get()), nullptr);
    PLQ::DMROCLAdpter adapter;
    EXPECT_TRUE(cap.HasLine("DMROCLAdpter", "Get DMR OCLInterface Failed!", 6)) << cap.Dump();

    uint8_t bytes[64] = {};
    int32_t status = 0;
    EXPECT_FALSE(adapter.CreateClMem(bytes, sizeof(bytes), &status));
    vtest::FakePool pool(1 << 16, 3);
    ASSERT_TRUE(pool.ok());
    EXPECT_FALSE(adapter.ConverIBufToClMem(pool.Carve(4096, 4096), &status));
    EXPECT_EQ(status, CL_INVALID_VALUE);
    EXPECT_EQ(cap.Count("LoadOCLInterface Failed!", 6), 2u) << cap.Dump();
}

TEST_F(NoOpenCL, TextAndMoireAlgorithmsInitialiseAndRgbIsRefused) {
    // The RGB algorithm names the program file (the property is set for this test's process).
    ASSERT_NE(std::getenv("vendor.camera.plq.VareloAlgo.clprogram"), nullptr);
    struct Case {
        uint8_t type;
        uint32_t ret;
    };
    for (const Case& c : {Case{1, PLQ::RC_OK}, Case{3, PLQ::RC_OK}, Case{2, PLQ::RC_InitFailed}}) {
        vtest::LogCapture cap;
        EXPECT_EQ(vtest::InitAndDeinit(c.type), c.ret) << int(c.type) << "\n" << cap.Dump();
        EXPECT_EQ(cap.Count(" DMR::InitRuntime failed! ret =-2", 6), c.ret == PLQ::RC_OK ? 0u : 1u);
    }
}

}  // namespace
