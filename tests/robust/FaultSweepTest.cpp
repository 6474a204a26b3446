// AlgoInit and one frame of each path, then the same again once for every failure point they
// pass, that point failing: camera-host allocations, the library's own heap allocations, every NN adapter
// call that can fail and every OpenCL call of the compute framework. Each run must return a
// failure code, or 0 with a correct frame; leave no camera buffer, tensor, manager or traced
// buffer behind (LeakSanitizer checks the heap in the sanitizer builds); and the next frame on
// the same handle must succeed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CameraHost.h"
#include "ClFaultHooks.h"
#include "LogCapture.h"
#include "LumaPluginTestUtil.h"
#include "NNAdapterTestHooks.h"
#include "NothrowNewHook.h"
#include "RgbSRTestUtil.h"
#include "VareloAlgoInterface.h"
#include "util/MemoryTrace.h"

namespace {

const std::string kTestModels = std::string(VARELO_SOURCE_DIR) + "/models/test/";

// The kinds of failure point, each with its counter and its n-th-call switch.
struct PointKind {
    const char* name;
    // A running total that is not reset here, so a stretch of work is measured as the difference
    // of two readings. The heap total only advances while CountNothrowNew is on.
    std::function<uint64_t()> count;
    // Arms a failure of the n-th call of this kind from now on, 1 being the next one; 0 disarms
    // it.
    std::function<void(int)> failNth;
};

uint64_t AdapterCalls() {
    NNAdapterTestCounts c;
    NNAdapterTestGetCounts(&c);
    return NNAdapterTestFailableCalls(&c);
}

// The order matters: the test reads the totals by index, 0 for camera-host and 2 for the adapter,
// and its arrays and loops are sized for four kinds.
const PointKind kKinds[] = {
    {"camera-host allocation", [] { return CameraHostAllocations(); }, CameraHostFailNthAllocation},
    {"library heap allocation", vtest::NothrowNewCalls, vtest::FailNthNothrowNew},
    {"NN adapter call", AdapterCalls, NNAdapterTestFailNthCall},
    {"OpenCL call", ClFaultCalls, ClFaultFailNthCall},
};

// Needed after each armed run, because a run that ends before its n-th call leaves the countdown
// pending, and it would then strike a later call that is meant to succeed.
void CancelFailures() {
    for (const PointKind& k : kKinds) {
        k.failNth(0);
    }
}

// One path: a handle over its settings and a frame pair it runs again and again.
struct FramePath {
    virtual ~FramePath() = default;
    virtual uint8_t AlgoType() const = 0;
    virtual void WriteSettings(const std::string& dir) const = 0;
    // Refills the input and clears the output; the parameters of the frame.
    virtual AlgoProcessParm Frame(int32_t frameNum) = 0;
    // Checks the output of a frame that returned 0.
    virtual void ExpectCorrect() const = 0;
};

class LumaPath : public FramePath {
  public:
    // Input and output have the same size, without row padding, since the identity models must
    // give the input back.
    LumaPath(uint8_t type, bool quant, uint32_t width, uint32_t height, uint32_t format, int patch)
        : type_(type),
          quant_(quant),
          patch_(patch),
          in_(width, height, width, format),
          out_(width, height, width, format) {}
    uint8_t AlgoType() const override { return type_; }
    void WriteSettings(const std::string& dir) const override {
        // One value for all four items: patches are square and the network's output patch is as
        // large as its input patch.
        const std::string p = std::to_string(patch_);
        vtest::Settings s = vtest::TextSettings();
        for (const char* key : {"NetInputH", "NetInputW", "NetOutputH", "NetOutputW"}) {
            vtest::SetItem(s, key, p);
        }
        vtest::SetItem(s, "quantitativeNetwork", quant_ ? "1" : "0");
        vtest::SetItem(s, "ModelPath", kTestModels);
        vtest::SetItem(s, "ModelName", "identity_1ch_fp.bin");
        vtest::SetItem(s, "ModelNameQuant", "identity_1ch_quant.bin");
        vtest::WriteSettings(dir, s);
    }
    AlgoProcessParm Frame(int32_t frameNum) override {
        // The frame number goes in as the fill argument, and the output is overwritten with
        // kUnwrittenByte, so a frame that returns 0 without writing cannot pass on the previous
        // frame's result.
        in_.FillRandom(static_cast<uint32_t>(frameNum));
        out_.Fill(vtest::kUnwrittenByte);
        return vtest::ProcessParam(in_, out_, frameNum);
    }
    void ExpectCorrect() const override { vtest::ExpectIdentityFrame(in_, out_); }

  private:
    uint8_t type_;
    bool quant_;
    int patch_;
    vtest::CameraFrame in_;
    vtest::CameraFrame out_;
};

class RgbPath : public FramePath {
  public:
    // The output is twice the input in each direction: a 128 x 96 input gets a 256 x 192 output,
    // matching the factor 2 in ExpectCorrect.
    RgbPath(int32_t teleMode, uint32_t width, uint32_t height, uint32_t format)
        : teleMode_(teleMode),
          in_(width, height, width, format),
          out_(2 * width, 2 * height, 2 * width, format) {}
    uint8_t AlgoType() const override { return ALGO_TYPE_RGB_SR; }
    void WriteSettings(const std::string& dir) const override {
        vtest::RgbSettings s = vtest::SmallPatchSettings();
        s.Set("ModelPath", kTestModels);
        // Both groups get the model, so the same settings serve either teleMode; 1 works with
        // TeleQuad and 2 with TeleRemosaic.
        for (const char* group : {"TeleQuad", "TeleRemosaic"}) {
            s.Set("FloatModeName", "upscale2x_rgb_fp.bin", group);
        }
        vtest::WriteSettings(dir, s);
    }
    AlgoProcessParm Frame(int32_t frameNum) override {
        in_.FillInGamut(static_cast<uint32_t>(frameNum));
        out_.Fill(vtest::kUnwrittenByte);
        return vtest::ProcessParam(in_, out_, teleMode_, frameNum);
    }
    void ExpectCorrect() const override { vtest::ExpectUpscaled(in_, out_, 2); }

  private:
    int32_t teleMode_;
    vtest::RgbSRFrame in_;
    vtest::RgbSRFrame out_;
};

struct PathCase {
    const char* name;
    // A factory instead of a ready object: gtest copies its parameters, and the frames' camera
    // buffers should exist only while their own test runs.
    std::function<std::unique_ptr<FramePath>()> make;
};

// gtest finds this by argument-dependent lookup and prints the name in place of the raw bytes of
// the parameter.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultSweep : public testing::TestWithParam<PathCase> {};

TEST_P(FaultSweep, EveryFailurePointFailsCleanly) {
    std::unique_ptr<FramePath> path = GetParam().make();
    vtest::TempDir dir;
    path->WriteSettings(dir.Path());
    // Taken after the path has been made, so the baseline includes the path's own input and output
    // frames. Every later comparison expects exactly this number, not zero.
    const int liveFrames = CameraHostLiveBuffers();

    AlgoInitParam init{};
    init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
    init.configPath = dir.Path().c_str();
    init.algoType = path->AlgoType();
    void* handle = nullptr;
    vtest::LogCapture cap;

    // AlgoInit and AlgoDeinit first: each of their points fails the init with a code and a
    // null handle, or lets it succeed and deinitialise.
    vtest::CountNothrowNew(true);
    uint64_t initBefore[4], initPoints[4];
    for (int k = 0; k < 4; ++k) {
        initBefore[k] = kKinds[k].count();
    }
    ASSERT_EQ(0u, AlgoInit(&handle, &init, sizeof(init))) << cap.Dump();
    ASSERT_EQ(0u, AlgoDeinit(&handle));
    for (int k = 0; k < 4; ++k) {
        initPoints[k] = kKinds[k].count() - initBefore[k];
        for (uint64_t n = 1; n <= initPoints[k]; ++n) {
            SCOPED_TRACE(std::string("init: ") + kKinds[k].name + " " + std::to_string(n));
            kKinds[k].failNth(static_cast<int>(n));
            const uint32_t rc = AlgoInit(&handle, &init, sizeof(init));
            CancelFailures();
            if (rc == 0) {
                EXPECT_EQ(0u, AlgoDeinit(&handle));
            } else {
                // Failure codes must have the top bit set; a small positive value would be
                // non-zero and still be rejected here.
                EXPECT_NE(0u, rc & 0x80000000u) << std::hex << rc;
            }
            // Holds on both branches: a failed init must leave the handle null, and a successful
            // deinit must reset it.
            EXPECT_EQ(nullptr, handle);
            EXPECT_EQ(liveFrames, CameraHostLiveBuffers());
        }
    }
    vtest::CountNothrowNew(false);
    std::printf(
        "%s init and deinit: %llu camera-host allocations, %llu heap allocations, %llu NN adapter calls, "
        "%llu OpenCL calls\n",
        GetParam().name, static_cast<unsigned long long>(initPoints[0]),
        static_cast<unsigned long long>(initPoints[1]), static_cast<unsigned long long>(initPoints[2]),
        static_cast<unsigned long long>(initPoints[3]));
    // This one handle serves all frames below, those with an injected failure included, so damage
    // a failed frame does to its state shows up in the next frame.
    ASSERT_EQ(0u, AlgoInit(&handle, &init, sizeof(init))) << cap.Dump();

    int32_t frameNum = 0;
    // Each call takes a new frame number: the warm-up frame is 1, the counted one 2, the first
    // frame with a failure 3 and its recovery frame 4.
    auto run = [&]() {
        AlgoProcessParm param = path->Frame(++frameNum);
        return AlgoProcess(handle, &param, sizeof(param));
    };
    // Called while the handle is still open as well as after deinit, so it also demands that the
    // handle itself keeps no tensor, manager or traced buffer between frames.
    auto expectNothingLeft = [&]() {
        NNAdapterTestCounts c;
        NNAdapterTestGetCounts(&c);
        EXPECT_EQ(liveFrames, CameraHostLiveBuffers()) << "camera buffers left";
        EXPECT_EQ(0, c.liveTensors) << "tensors left";
        EXPECT_EQ(0, c.liveManagers) << "model managers left";
        EXPECT_EQ(0u, PLQ::GetMemoryTrace().LiveBuffers()) << "traced buffers left";
    };

    // The first frame builds what later frames reuse (the OpenCL import of the pools, the
    // adapter's parsed network); the second is the one counted.
    ASSERT_EQ(0u, run()) << cap.Dump();
    path->ExpectCorrect();
    uint64_t before[4], points[4];
    // Stays on during the whole sweep, because the hook lets a heap allocation through without
    // touching the countdown while counting is off.
    vtest::CountNothrowNew(true);
    for (int k = 0; k < 4; ++k) {
        before[k] = kKinds[k].count();
    }
    cap.Clear();
    ASSERT_EQ(0u, run()) << cap.Dump();
    // All four differences are taken before the sweep, whose own frames move the counters further.
    for (int k = 0; k < 4; ++k) {
        points[k] = kKinds[k].count() - before[k];
    }
    path->ExpectCorrect();
    expectNothingLeft();
    std::printf(
        "%s: %llu camera-host allocations, %llu heap allocations, %llu NN adapter calls, %llu OpenCL calls\n",
        GetParam().name, static_cast<unsigned long long>(points[0]),
        static_cast<unsigned long long>(points[1]), static_cast<unsigned long long>(points[2]),
        static_cast<unsigned long long>(points[3]));
    // Only these two kinds must occur on every path. Heap and OpenCL points may number zero, and
    // the sweep then has nothing to run for that kind.
    EXPECT_GT(points[0], 0u);
    EXPECT_GT(points[2], 0u);

    // Each point costs two frames, one with the failure and one without: 3 points of a kind mean 6
    // frames. This relies on a warmed-up frame repeating the calls of the counted one.
    for (int k = 0; k < 4; ++k) {
        uint64_t failed = 0;
        std::string fallbacks;
        for (uint64_t n = 1; n <= points[k]; ++n) {
            SCOPED_TRACE(std::string(kKinds[k].name) + " " + std::to_string(n) + " of " +
                         std::to_string(points[k]));
            cap.Clear();
            kKinds[k].failNth(static_cast<int>(n));
            const uint32_t rc = run();
            CancelFailures();
            // The library got round the failure, so the output must be as good as without it. The
            // point's number is kept for the summary.
            if (rc == 0) {
                path->ExpectCorrect();
                fallbacks += " " + std::to_string(n);
                const std::string last = cap.Dump();
                const size_t injected = last.find("injected failure");
                if (injected != std::string::npos) {
                    // Cuts out the word before the last colon ahead of the message. In "E Import:
                    // injected failure" the colon is at 8 and the space before it at 1, so the
                    // word starts at 2 and "Import" is added. Without a space, npos + 1 wraps to 0
                    // and the word starts the log.
                    const size_t start = last.rfind(' ', last.rfind(':', injected)) + 1;
                    fallbacks += " (" + last.substr(start, last.find(':', start) - start) + ")";
                }
            } else {
                ++failed;
                EXPECT_NE(0u, rc & 0x80000000u) << std::hex << rc;
            }
            // Checked before the recovery frame runs, so that anything left over is blamed on the
            // frame with the failure.
            expectNothingLeft();
            ASSERT_EQ(0u, run()) << "the next frame failed\n" << cap.Dump();
            path->ExpectCorrect();
            // Stops at the first bad point, while the log still holds just this frame and its
            // recovery. Counting is process-wide, so it is switched off before leaving.
            if (HasFailure()) {
                ADD_FAILURE() << cap.Dump();
                vtest::CountNothrowNew(false);
                return;
            }
        }
        std::printf("  %s: %llu of %llu failing points failed the frame; correct frames at:%s\n",
                    kKinds[k].name, static_cast<unsigned long long>(failed),
                    static_cast<unsigned long long>(points[k]),
                    fallbacks.empty() ? " none" : fallbacks.c_str());
        // Every kind has points without a fallback: the injection reached the library.
        if (points[k] != 0) {
            EXPECT_GT(failed, 0u) << kKinds[k].name;
        }
    }
    vtest::CountNothrowNew(false);
    EXPECT_EQ(0u, AlgoDeinit(&handle));
    expectNothingLeft();
}

// The 160 x 128 frames exceed their 96 patch in both directions and need several patches, while
// the 480 x 464 frame fits inside one 488 patch. The case name becomes the test's suffix, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, FaultSweep,
    testing::Values(
        PathCase{"TextFloatNV12",
                 [] { return std::make_unique<LumaPath>(1, false, 160, 128, IMG_FORMAT_NV12, 96); }},
        PathCase{"TextQuantNV21",
                 [] { return std::make_unique<LumaPath>(1, true, 160, 128, IMG_FORMAT_NV21, 96); }},
        PathCase{"RgbQuadNV12Gpu", [] { return std::make_unique<RgbPath>(1, 128, 96, IMG_FORMAT_NV12); }},
        PathCase{"RgbRemosaicNV21Cpu", [] { return std::make_unique<RgbPath>(2, 128, 96, IMG_FORMAT_NV21); }},
        PathCase{"MoireNV12",
                 [] { return std::make_unique<LumaPath>(3, false, 480, 464, IMG_FORMAT_NV12, 488); }}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
