// The entry points' argument checks and the bypass switch, through the C functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LogCapture.h"
#include "VareloAlgoInterface.h"
#include "util/ResultCode.h"

namespace {

const char* const kBypass = "vendor.camera.plq.VareloAlgo.bypass";

// Formats a pointer with %p, as the expected log lines need; glibc prints null as "(nil)", which a
// stream would not.
std::string Ptr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof(b), "%p", p);
    return b;
}

// The switch is cleared before and after each test, so neither an inherited environment nor a test
// that stopped early can bypass the next one. Each test gets its own log capture.
class EntryPointCheck : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv(kBypass); }
    void TearDown() override { unsetenv(kBypass); }
    vtest::LogCapture cap;
};

// Needs no handle and no earlier call; the text is the one the init banner carries.
TEST(GetVersion, BeforeAnyInit) {
    EXPECT_STREQ(GetVersion(), "textsr solve multi-shadow");
}

TEST_F(EntryPointCheck, InitRecordSizeAndNullArguments) {
    AlgoInitParam param{};
    // A marker value, never dereferenced. It must still be there at the end, which shows that a
    // refused init does not write to the caller's variable.
    void* handle = reinterpret_cast<void*>(0x1);
    // 80 and 82 sit on either side of 81, so the size must match exactly and a larger record is
    // refused too. The last two rows have the right size and one null argument each.
    struct Case {
        void** handlePtr;
        AlgoInitParam* param;
        uint64_t size;
    } cases[] = {{&handle, &param, 80}, {&handle, &param, 82}, {nullptr, &param, 81}, {&handle, nullptr, 81}};
    for (const auto& c : cases) {
        cap.Clear();
        EXPECT_EQ(AlgoInit(c.handlePtr, c.param, c.size), PLQ::RC_InvalidArgument);
        auto lines = cap.Lines();
        // A single line means the call was refused before anything else was logged.
        ASSERT_EQ(lines.size(), 1u) << cap.Dump();  // no version banner either
        EXPECT_TRUE(cap.HasLine("AlgoInit",
                                "algoPtr = " + Ptr(c.handlePtr) + ", param = " + Ptr(c.param) +
                                    ", sizeofParam = " + std::to_string(c.size) +
                                    ", sizeof(AlgoInitParam) = 81",
                                6))
            << cap.Dump();
        EXPECT_EQ(lines[0].tag, "PLQ.VareloAlgo.AlgoInterface");
    }
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));
}

TEST_F(EntryPointCheck, InitNullAllocatorOrConfigPath) {
    // Only its address matters: that row fails on the null path, before the allocator would be
    // used.
    char dummy = 0;
    // Each row nulls one field and keeps the other valid, so each half of the check is proved by
    // itself.
    struct Case {
        void* allocator;
        const char* configPath;
    } cases[] = {{nullptr, "/tmp/"}, {&dummy, nullptr}};
    for (const auto& c : cases) {
        cap.Clear();
        AlgoInitParam param{};
        param.pAllocator = c.allocator;
        param.configPath = c.configPath;
        param.algoType = 1;
        void* handle = nullptr;
        // The size is right here, so the call gets past the first check and fails in
        // CheckInitParam.
        EXPECT_EQ(AlgoInit(&handle, &param, sizeof(param)), PLQ::RC_InvalidArgument);
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(cap.HasLine(
            "CheckInitParam", "pAllocator = " + Ptr(c.allocator) + ", configPath = " + Ptr(c.configPath), 6))
            << cap.Dump();
        // The inner check yields RC_NullPointer, which appears only in the log; the caller
        // receives RC_InvalidArgument.
        EXPECT_TRUE(cap.HasLine("AlgoInit", "CheckInit Failed! ret = RC_NullPointer", 6));
        EXPECT_TRUE(cap.Has("Version Info: textsr solve multi-shadow", 4)) << "the banner precedes the check";
        EXPECT_TRUE(cap.HasLine("AlgoInit", "The CVareloAlgo algo in AlgoInit " + Ptr(&handle), 4));
    }
}

TEST_F(EntryPointCheck, ProcessRecordSizeAndNullArguments) {
    AlgoProcessParm param{};
    void* handle = reinterpret_cast<void*>(0x10);
    // Same pattern as for init: one byte short, one byte over, then each null argument with the
    // correct size of 161.
    struct Case {
        void* handle;
        AlgoProcessParm* param;
        uint64_t size;
    } cases[] = {
        {handle, &param, 160}, {handle, &param, 162}, {nullptr, &param, 161}, {handle, nullptr, 161}};
    for (const auto& c : cases) {
        cap.Clear();
        EXPECT_EQ(AlgoProcess(c.handle, c.param, c.size), PLQ::RC_InvalidArgument);
        EXPECT_TRUE(cap.HasLine("AlgoProcess",
                                "AlgoProcess error, algo = " + Ptr(c.handle) + ", param = " + Ptr(c.param) +
                                    ", sizeofParam = " + std::to_string(c.size) +
                                    ", sizeof(AlgoProcessParm) = 161",
                                6))
            << cap.Dump();
        // The refusal must be the only line, so the image checks have not run.
        EXPECT_EQ(cap.Lines().size(), 1u) << cap.Dump();
    }
}

TEST_F(EntryPointCheck, ProcessImageChecksStopAtTheFirstFailure) {
    unsigned char pixels[16] = {};
    AlgoImage withData{};
    withData.data = pixels;
    AlgoImage noData{};
    // The rows follow the order of the checks: input pointer, input data, output pointer, output
    // data. Each row passes the checks before its own.
    struct Case {
        AlgoImage* in;
        AlgoImage* out;
        const char* line;
    } cases[] = {
        {nullptr, &withData, "InputImg nullptr! inputImg = (nil)"},
        {&noData, nullptr, "InputImg data = (nil)"},  // the output is not examined
        {&withData, nullptr, "outputImg nullptr! inputImg = (nil)"},
        {&withData, &noData, "outputImg data = (nil)"},
    };
    void* handle = reinterpret_cast<void*>(0x10);  // never used: the checks fail first
    for (const auto& c : cases) {
        cap.Clear();
        AlgoProcessParm param{};
        param.inputImg = c.in;
        param.outputImg = c.out;
        EXPECT_EQ(AlgoProcess(handle, &param, sizeof(param)), PLQ::RC_InvalidArgument);
        EXPECT_TRUE(cap.HasLine("CheckProcessParam", c.line, 6)) << cap.Dump();
        EXPECT_TRUE(
            cap.HasLine("AlgoProcess", "AlgoProcess error,CheckInit Failed! ret = RC_NullPointer", 6));
        // One line from the failed check and one from AlgoProcess, so no later check added its
        // own.
        EXPECT_EQ(cap.Lines().size(), 2u) << cap.Dump();
    }
}

TEST_F(EntryPointCheck, ResetAndDeinitNullHandles) {
    EXPECT_EQ(AlgoReset(nullptr), PLQ::RC_InvalidArgument);
    // The trailing newline is part of the logged text, here and in the next line.
    EXPECT_TRUE(cap.HasLine("AlgoReset", "QVAlgoReset start....\n", 4));
    EXPECT_TRUE(cap.HasLine("AlgoReset", "AlgoReset handle is nllptr.\n", 6));
    EXPECT_FALSE(cap.Has("QVAlgoReset ends."));

    cap.Clear();
    // AlgoDeinit takes the address of the handle variable, so there are two null cases: no
    // variable at all, and below, a variable that holds null. AlgoReset takes the handle itself
    // and has only one.
    EXPECT_EQ(AlgoDeinit(nullptr), PLQ::RC_InvalidArgument);
    EXPECT_TRUE(cap.HasLine("AlgoDeinit", "algo is nullptr", 6));

    cap.Clear();
    void* handle = nullptr;
    EXPECT_EQ(AlgoDeinit(&handle), PLQ::RC_InvalidArgument);
    EXPECT_TRUE(cap.HasLine("AlgoDeinit", "The CVareloAlgo algo in AlgoDeinit " + Ptr(&handle), 4));
    EXPECT_TRUE(cap.HasLine("AlgoDeinit", "algo is nullptr", 6));
}

TEST_F(EntryPointCheck, BypassValues) {
    // Upper case is accepted and "1abc" counts through its leading 1, while "yes" does not switch
    // the bypass on.
    struct Case {
        const char* value;
        bool bypassed;
    } cases[] = {{"TRUE", true}, {"1abc", true}, {"yes", false}, {"0", false}};
    for (const auto& c : cases) {
        // The last argument makes setenv overwrite the value left by the previous row.
        setenv(kBypass, c.value, 1);
        cap.Clear();
        void* handle = reinterpret_cast<void*>(0x77);
        AlgoInitParam init{};
        AlgoProcessParm proc{};
        uint32_t expect = c.bypassed ? 0u : static_cast<uint32_t>(PLQ::RC_InvalidArgument);
        // Every call below is invalid, so each one fails unless the switch bypasses it.
        EXPECT_EQ(AlgoInit(&handle, &init, 1), expect) << c.value;
        EXPECT_EQ(AlgoProcess(nullptr, &proc, 1), expect) << c.value;
        EXPECT_EQ(AlgoReset(nullptr), expect) << c.value;
        EXPECT_EQ(AlgoDeinit(nullptr), expect) << c.value;
        // Unchanged in both cases: a bypassed AlgoInit returns 0 without storing a handle, so 0
        // alone does not mean that an object exists.
        EXPECT_EQ(handle, reinterpret_cast<void*>(0x77));
        const std::string line = "property = vendor.camera.plq.VareloAlgo.bypass has set";
        if (c.bypassed) {
            for (const char* fn : {"AlgoInit", "AlgoProcess", "AlgoReset", "AlgoDeinit"}) {
                EXPECT_TRUE(cap.HasLine(fn, line, 4)) << fn;
            }
            // One line per entry point and nothing more, so a bypassed call does no argument
            // check.
            EXPECT_EQ(cap.Lines().size(), 4u) << cap.Dump();
        } else {
            EXPECT_FALSE(cap.Has(line)) << c.value;
        }
    }
}

}  // namespace
