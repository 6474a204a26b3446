// Whole frames through the real adapter and the threaded pipeline: identity models must give
// back the image everywhere (no seam), and every failure path must return its code with
// no thread left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "LogCapture.h"
#include "NetJob.h"
#include "nn/ThreadStart.h"
#include "util/ResultCode.h"

namespace {

class Pipeline : public ::testing::Test {
  protected:
    // The adapter's own worker threads come up with its first run; start from there.
    static void SetUpTestSuite() {
        nntest::NetJob job(200, 150, 96);
        PLQ::NetWork net;
        ASSERT_EQ(job.Init(net), PLQ::RC_OK);
        ASSERT_EQ(net.RunVareloNets(), PLQ::RC_OK);
    }
    void SetUp() override { threadsBefore = nntest::ThreadCount(); }
    void TearDown() override {
        EXPECT_LE(nntest::ThreadCountSettled(threadsBefore), threadsBefore)
            << "a pipeline thread outlived the run";
    }

    int threadsBefore = 0;
};

struct FrameCase {
    const char* name;
    const char* model;
    bool quant;
    int32_t stride;  // 0: rows `width` apart (quantised: the width)
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class PipelineFrame : public Pipeline, public ::testing::WithParamInterface<FrameCase> {};

// 1920 × 1080 in 488-pixel patches (15 regions, clamped last row and column).
TEST_P(PipelineFrame, IdentityModelReturnsTheImage) {
    const FrameCase& c = GetParam();
    nntest::NetJob job(1920, 1080, 488);
    job.SetOutputStride(c.stride);
    if (c.quant) {
        job.UseQuantModel(c.model);
    } else {
        job.param.modelName = c.model;
    }
    vtest::LogCapture cap;
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    ASSERT_EQ(net.regionList.size(), 15u);
    ASSERT_EQ(net.RunVareloNets(), PLQ::RC_OK) << cap.Dump();
    EXPECT_LE(job.MaxError(), 1);
    EXPECT_TRUE(job.GuardsIntact());
    // Every region went through each stage once.
    EXPECT_EQ(cap.Count("===__PreProcess"), 15u);
    EXPECT_EQ(cap.Count("===__NPU_RUN"), 15u);
    EXPECT_EQ(cap.Count("===__PostProcess"), 15u);
    if (c.stride > 1920) {
        // The padding of each output row is left alone.
        for (int32_t y : {0, 539, 1079}) {
            EXPECT_EQ(job.Out(y, 1920 + 20), 0) << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, PipelineFrame,
                         ::testing::Values(FrameCase{"Float", "identity_1ch_fp.bin", false, 0},
                                           FrameCase{"FloatStride", "identity_1ch_fp.bin", false, 1984},
                                           FrameCase{"Quant", "identity_1ch_quant.bin", true, 1920},
                                           FrameCase{"QuantStride", "identity_1ch_quant.bin", true, 1984}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.name);
                         });

// Frames whose last patch row or column is clamped to less than half the overlap from the
// first: the overlap stays inside the output.
TEST_F(Pipeline, ClampedNearTheFirstPatch) {
    for (bool quant : {false, true}) {
        for (auto size : {std::pair<int32_t, int32_t>{480, 464}, std::pair<int32_t, int32_t>{464, 480}}) {
            nntest::NetJob job(size.first, size.second, 488);
            if (quant) {
                job.UseQuantModel("identity_1ch_quant.bin");
            }
            PLQ::NetWork net;
            ASSERT_EQ(job.Init(net), PLQ::RC_OK);
            ASSERT_EQ(net.RunVareloNets(), PLQ::RC_OK);
            EXPECT_LE(job.MaxError(), 1) << size.first << " x " << size.second << (quant ? " quantised" : "");
            EXPECT_TRUE(job.GuardsIntact())
                << size.first << " x " << size.second << (quant ? " quantised" : "");
        }
    }
}

// Nine regions of the worked example, duplicates included, are all written.
TEST_F(Pipeline, DuplicatedRegionsAreWrittenAgain) {
    nntest::NetJob job(512, 512, 288);
    vtest::LogCapture cap;
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    ASSERT_EQ(net.RunVareloNets(), PLQ::RC_OK);
    EXPECT_EQ(cap.Count("===__PostProcess"), 9u);
    EXPECT_LE(job.MaxError(), 1);
}

// The third run fails: 0x80000010, and nothing of the third or any later patch is written.
TEST_F(Pipeline, FailedRunEndsTheFrame) {
    nntest::NetJob job(1920, 1080, 488);
    job.param.modelName = "fail_run3.bin";
    vtest::LogCapture cap;
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    EXPECT_EQ(net.RunVareloNets(), PLQ::RC_NpuFailed);
    EXPECT_TRUE(cap.Has("RunModel in func ThreadForCallingNPU return error", 6));
    EXPECT_LE(cap.Count("PostProcessPatch chan"), 2u);
    // Row 0 from the third patch's own columns on, and everything below the first row of
    // patches, still holds the fill value.
    for (int32_t y = 0; y < 1080; y += 7) {
        for (int32_t x = y < 480 ? 930 : 0; x < 1920; x += 5) {
            ASSERT_EQ(job.Out(y, x), 0) << "written at row " << y << ", column " << x;
        }
    }
}

// Every run takes 1.2 s: the stage waiting for it gives up after one second.
TEST_F(Pipeline, SlowRunTimesOut) {
    nntest::NetJob job(512, 512, 288);
    job.param.modelName = "delay_1200ms.bin";
    vtest::LogCapture cap;
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(net.RunVareloNets(), PLQ::RC_NpuFailed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(cap.Has("sem_timedwait error, timeout:1000 ms", 6));
    EXPECT_LT(seconds, 5.0);
}

// Pre-processing fails on the third patch (no tensor data): its own code comes back, after
// the post-processing thread was joined.
TEST_F(Pipeline, PreProcessingFailureKeepsItsCode) {
    nntest::NetJob job(1920, 1080, 488);
    vtest::LogCapture cap;
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    NNTensorHandle kept = net.netPatchParams[2].srcNpuTensor;
    net.netPatchParams[2].srcNpuTensor = nullptr;
    EXPECT_EQ(net.RunVareloNets(), PLQ::RC_NullPointer);
    net.netPatchParams[2].srcNpuTensor = kept;
    EXPECT_TRUE(cap.Has("inPtr is NULL", 6));
    EXPECT_TRUE(cap.Has("func PreparePatch return error, ret = -2147483646", 6));
    EXPECT_TRUE(cap.Has("postProcessTid finish", 6));
    // The post-processing thread is woken, not left to wait out its time-out (how long the
    // failure takes is measured by bench_robust_failure_exit).
    EXPECT_FALSE(cap.Has("sem_timedwait error")) << cap.Dump();
}

TEST_F(Pipeline, EmptyRegionListSucceeds) {
    nntest::NetJob job(200, 150, 96);
    vtest::LogCapture cap;
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    std::queue<PLQ::PatchRegion>().swap(net.regionList);
    EXPECT_EQ(net.RunVareloNets(), PLQ::RC_OK);
    EXPECT_TRUE(cap.Has("not release buff num :0"));
    EXPECT_EQ(cap.Count("NPU task stop."), 1u);
    EXPECT_FALSE(cap.Has("__NPU_RUN"));
    EXPECT_EQ(job.MaxError(), *std::max_element(job.image.begin(), job.image.end())) << "nothing written";
}

// Thread creation that fails on the n-th call from now.
class FailingThreadStart {
  public:
    explicit FailingThreadStart(int failOn) {
        failOn_ = failOn;
        calls_ = 0;
        saved_ = PLQ::PipelineThreadCreate();
        PLQ::PipelineThreadCreate() = &Create;
    }
    ~FailingThreadStart() { PLQ::PipelineThreadCreate() = saved_; }

  private:
    static int Create(pthread_t* t, const pthread_attr_t* a, void* (*fn)(void*), void* arg) {
        return ++calls_ == failOn_ ? EAGAIN : pthread_create(t, a, fn, arg);
    }
    static inline int failOn_ = 0;
    static inline std::atomic<int> calls_{0};
    PLQ::ThreadCreateFn saved_;
};

// A thread that cannot start fails the frame with RC_Error; the threads already started are
// stopped and joined.
TEST_F(Pipeline, ThreadThatCannotStartFailsTheFrame) {
    const struct {
        int failOn;
        const char* line;
    } cases[] = {{1, "NPU Thread creat failed failed"}, {2, "pthread_create for post process fail."}};
    for (const auto& c : cases) {
        nntest::NetJob job(200, 150, 96);
        vtest::LogCapture cap;
        PLQ::NetWork net;
        ASSERT_EQ(job.Init(net), PLQ::RC_OK);
        {
            FailingThreadStart failing(c.failOn);
            EXPECT_EQ(net.RunVareloNets(), PLQ::RC_Error) << c.line;
        }
        EXPECT_TRUE(cap.Has(c.line, 6)) << cap.Dump();
        EXPECT_FALSE(cap.Has("__PreProcess")) << "nothing is produced";
        EXPECT_LE(nntest::ThreadCountSettled(threadsBefore), threadsBefore) << c.line;
    }
}

}  // namespace
