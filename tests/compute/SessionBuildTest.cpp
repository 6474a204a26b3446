// Building the process's compute session from its settings.
#include <DMR.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClTestUtil.h"
#include "LogCapture.h"
#include "SessionSettings.h"
#include "image/ComputeSession.h"

namespace {

// The framework's lines, in order.
std::vector<std::string> FrameworkLines(const vtest::LogCapture& cap) {
    std::vector<std::string> out;
    for (const auto& l : cap.Lines()) {
        if (l.tag == "DMR") {
            out.push_back(l.text);
        }
    }
    return out;
}

// Looks the kernel up through a task on the process's session, so the answer depends on the Build
// before it and on UninitRuntime not having run yet.
bool SessionHasKernel(const char* name) {
    DMR::COCLTask task(name, PLQ::GetComputeSession());
    return task.GetKernelByName();
}

TEST(MySessionBuild, ConfiguresTheSessionInOrderAndBuildsTheProgram) {
    vtest::LogCapture cap;
    PLQ::MySession settings = vtest::SessionSettings(vtest::DeblurProgramPath());
    ASSERT_TRUE(settings.Build()) << cap.Dump();
    std::vector<std::string> lines = FrameworkLines(cap);
    const std::vector<std::string> expected = {
        "[VareloAlgo] SetName",
        "[VareloAlgo] SetPriority(7)",
        "[VareloAlgo] SetPerfLevel(4)",
        "[VareloAlgo] SetPowerLevel(2)",
        "[VareloAlgo] EnableProfiling(0)",
        "[VareloAlgo] AddProgram(" + vtest::DeblurProgramPath() + ", 1)",
        "[VareloAlgo] SetBlockingSubmit(0)",
    };
    // Strictly greater, because the InitRuntime line is read at index expected.size(): seven
    // expected lines need at least eight captured. It also keeps the iterator range below within
    // the vector.
    ASSERT_GT(lines.size(), expected.size()) << cap.Dump();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    // rfind with position 0 is a prefix test; what follows the parenthesis is left open.
    EXPECT_EQ(lines[expected.size()].rfind("[VareloAlgo] InitRuntime(", 0), 0u) << lines[expected.size()];
    EXPECT_TRUE(SessionHasKernel("clYUVtoRGB"));
    EXPECT_TRUE(SessionHasKernel("clRgbToNv12_stridewidth"));
    // The session is shared by the whole process, so each successful Build is undone before the
    // next test configures it again.
    DMR::UninitRuntime(PLQ::GetComputeSession());
}

TEST(MySessionBuild, WithoutProgramSkipsTheProgramAndTheFlagAfterIt) {
    vtest::LogCapture cap;
    PLQ::MySession settings = vtest::SessionSettings("");
    // Set on top of the shared settings; it must come out as the SetBuildOptions line checked
    // below.
    settings.closing = "-cl-fast-relaxed-math";
    ASSERT_TRUE(settings.Build()) << cap.Dump();
    for (const std::string& l : FrameworkLines(cap)) {
        EXPECT_EQ(l.find("AddProgram"), std::string::npos) << l;
        EXPECT_EQ(l.find("SetBlockingSubmit"), std::string::npos) << l;
    }
    EXPECT_TRUE(cap.Has("[VareloAlgo] SetBuildOptions(-cl-fast-relaxed-math)", 3));
    // Build succeeded, yet the session has no kernel to find, since no program was added.
    EXPECT_FALSE(SessionHasKernel("clYUVtoRGB"));
    DMR::UninitRuntime(PLQ::GetComputeSession());
}

TEST(MySessionBuild, FailedInitIsReportedAndUndone) {
    vtest::LogCapture cap;
    PLQ::MySession settings = vtest::SessionSettings(testing::TempDir() + "no_such_program.cl");
    EXPECT_FALSE(settings.Build());
    EXPECT_TRUE(cap.HasLine("Build", " DMR::InitRuntime failed! ret =-3", 6)) << cap.Dump();
    // The test never calls UninitRuntime: this line has to come from Build cleaning up after its
    // own failure.
    EXPECT_TRUE(cap.Has("[VareloAlgo] UninitRuntime(0 left)", 3)) << cap.Dump();
}

}  // namespace
