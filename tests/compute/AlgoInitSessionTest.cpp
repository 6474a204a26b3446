// AlgoInit builds the compute session for each algorithm; the RGB algorithm's session holds
// the program's kernels until its handle is released.
#include <DMR.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "AlgoInitSession.h"
#include "ClTestUtil.h"
#include "LogCapture.h"
#include "image/ComputeSession.h"
#include "util/ResultCode.h"

namespace {

bool SessionHasKernel(const char* name) {
    DMR::COCLTask task(name, PLQ::GetComputeSession());
    return task.GetKernelByName();
}

TEST(AlgoInitSession, EveryAlgorithmInitialises) {
    for (uint8_t type : {1, 2, 3}) {
        vtest::LogCapture cap;
        EXPECT_EQ(vtest::InitAndDeinit(type), PLQ::RC_OK) << int(type) << "\n" << cap.Dump();
    }
}

TEST(AlgoInitSession, RgbHandleHoldsTheProgramKernels) {
    ASSERT_EQ(std::getenv("vendor.camera.plq.VareloAlgo.clprogram"), vtest::DeblurProgramPath());
    std::string configDir = vtest::ConfigDirFor(2);
    AlgoInitParam param{};
    param.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
    param.configPath = configDir.c_str();
    param.algoType = 2;
    void* handle = nullptr;
    ASSERT_EQ(AlgoInit(&handle, &param, sizeof(param)), PLQ::RC_OK);
    EXPECT_TRUE(SessionHasKernel("clYUVtoRGB"));
    EXPECT_TRUE(SessionHasKernel("clRgbToNv12_stridewidth"));
    EXPECT_EQ(AlgoDeinit(&handle), PLQ::RC_OK);
    EXPECT_FALSE(SessionHasKernel("clYUVtoRGB"));  // the handle's runtime was released
}

}  // namespace
