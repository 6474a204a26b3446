// NPUEngine's tensors, runs, quantisation query and destruction against the host adapter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "LogCapture.h"
#include "NPUEngineTestUtil.h"
#include "nn/NPUEngine.h"
#include "nn/QuantParam.h"
#include "util/ResultCode.h"

namespace {

using namespace npu_test;
using PLQ::NPUEngine;

// Exercises an engine from its first tensor to its destructor and judges it from three sides:
// returned values, the host adapter's counters and last-call record, and captured log lines. The
// usual order is to create a tensor, which also makes the manager, then load a model, then run or
// query quantisation. The counters outlive a single engine, so tests compare them with a snapshot
// taken beforehand. Tensors is declared after the engine so that its handles are released while
// the engine's manager still exists.
constexpr int kInfo = 4;
constexpr char kEngineTag[] = "PLQ.VareloAlgo.NPUEngine";

// Tensors made on an engine, destroyed before it (as their owner does).
class Tensors {
  public:
    ~Tensors() {
        for (NNTensorHandle t : handles_) {
            NNTensorBufferDestroy(t);
        }
    }
    // Hands the handle straight back so that a creation call can be wrapped in place. A null is
    // returned too, for the test to check, but not kept for destruction.
    NNTensorHandle Add(NNTensorHandle t) {
        if (t != nullptr) {
            handles_.push_back(t);
        }
        return t;
    }

  private:
    std::vector<NNTensorHandle> handles_;
};

uint32_t Load(NPUEngine& engine, const std::string& rel) {
    // Has to be a named string: the record stores pointers into it and into rel, and both stay
    // alive until Initilize returns.
    const std::string dir = ModelDir();
    const PLQ::NetPatchParam p = ModelRecord(dir, rel);
    return engine.Initilize(&p);
}

TEST(NPUEngineTensor, FirstTensorMakesTheManagerSecondReusesIt) {
    vtest::LogCapture cap;
    const NNAdapterTestCounts before = Counts();
    NPUEngine engine;
    Tensors tensors;
    // A named array gives the name a known address, which the check below compares by pointer and
    // not by content.
    static const char kName[] = "Placeholder";
    NNTensorHandle a = tensors.Add(engine.CreateTensorBuffer(1, 6, 3, 5, NN_DATA_TYPE_FLOAT32, kName));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, engine.modelManager);
    EXPECT_EQ(before.managerCreate + 1, Counts().managerCreate);

    // A copy of the record, taken before the second tensor overwrites it.
    const NNAdapterTestLastCalls last = LastCalls();
    EXPECT_EQ(8u, last.managerConfig.param0);
    EXPECT_EQ(1u, last.managerConfig.param1);
    EXPECT_EQ(1u, last.managerConfig.param2);
    for (uint8_t b : last.managerConfig.reserved0) {
        ASSERT_EQ(0, b);
    }
    for (uint8_t b : last.managerConfig.reserved1) {
        ASSERT_EQ(0, b);
    }
    // Width before height in the record, although the operation takes height first.
    EXPECT_EQ(1u, last.tensorConfig.n);
    EXPECT_EQ(6u, last.tensorConfig.c);
    EXPECT_EQ(5u, last.tensorConfig.w);
    EXPECT_EQ(3u, last.tensorConfig.h);
    EXPECT_EQ(1u, last.tensorConfig.dataType);
    EXPECT_EQ(kName, last.tensorConfig.name);  // the caller's pointer, passed through

    EXPECT_TRUE(cap.HasLine("CreateTensorBu", "CreateTensorBuffer n= 1  c= 6 h= 3 w - 5", kInfo))
        << cap.Dump();
    // Expected on this successful path: the line accompanies the making of a manager, and the
    // second creation below must not log it.
    EXPECT_TRUE(cap.HasLine("CreateTensorBuffer", "warning Manager Mem leak", kWarn));
    char managerLine[64];
    snprintf(managerLine, sizeof(managerLine), "modelManager:%p", static_cast<void*>(engine.modelManager));
    EXPECT_TRUE(cap.HasLine("CreateTensorBuffer", managerLine, kInfo));

    // Emptied so that the absence checks below see only what the second creation logs.
    cap.Clear();
    NNModelManagerHandle first = engine.modelManager;
    NNTensorHandle b = tensors.Add(engine.CreateTensorBuffer(1, 3, 6, 10, NN_DATA_TYPE_UINT8, "output"));
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(first, engine.modelManager);
    EXPECT_EQ(before.managerCreate + 1, Counts().managerCreate);
    EXPECT_EQ(4u, LastCalls().tensorConfig.dataType);
    EXPECT_FALSE(cap.Has("warning Manager Mem leak")) << cap.Dump();
    EXPECT_FALSE(cap.Has("modelManager:")) << cap.Dump();
    for (const auto& l : cap.Lines()) {
        EXPECT_EQ(kEngineTag, l.tag);
    }
}

TEST(NPUEngineTensor, CreationFailures) {
    vtest::LogCapture cap;
    NPUEngine engine;
    // Affects one creation only. The next CreateTensorBuffer below relies on that to get its
    // manager.
    NNAdapterTestFailNextManagerCreate();
    EXPECT_EQ(nullptr, engine.CreateTensorBuffer(1, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "input"));
    EXPECT_EQ(nullptr, engine.modelManager);
    EXPECT_TRUE(cap.HasLine("CreateTensorBuffer", "Create manager fail.", kError)) << cap.Dump();

    // A shape the adapter refuses: the manager is made, the tensor is not.
    cap.Clear();
    // Zero channels. The manager made on the way stays with the engine, which destroys it later,
    // so a failed tensor does not undo it.
    EXPECT_EQ(nullptr, engine.CreateTensorBuffer(1, 0, 4, 4, NN_DATA_TYPE_FLOAT32, "input"));
    EXPECT_NE(nullptr, engine.modelManager);
    EXPECT_TRUE(
        cap.HasLine("CreateTensorBuffer", "NNTensorBufferCreateWithConfig buffer Failed [(nil)]", kError))
        << cap.Dump();
}

TEST(NPUEngineRun, NullTensorIsRefusedWithoutAdapterCall) {
    NPUEngine engine;
    Tensors tensors;
    NNTensorHandle t = tensors.Add(engine.CreateTensorBuffer(1, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "input"));
    vtest::LogCapture cap;
    // Taken after the tensor exists, so the comparison covers the two refused runs alone. No model
    // is loaded either, yet the expected result is the argument error, so the null check has to
    // come before the adapter is asked to run.
    const uint64_t calls = TotalCalls();
    EXPECT_EQ(PLQ::RC_InvalidArgument, engine.RunModel(nullptr, t));
    EXPECT_EQ(PLQ::RC_InvalidArgument, engine.RunModel(t, nullptr));
    EXPECT_EQ(calls, TotalCalls());
    EXPECT_EQ(2u, cap.CountLine("RunModel", "Input null tensor.", kError)) << cap.Dump();
}

TEST(NPUEngineRun, FloatIdentityRun) {
    NPUEngine engine;
    Tensors tensors;
    const int h = 488, w = 488;
    NNTensorHandle in = tensors.Add(engine.CreateTensorBuffer(1, 1, h, w, NN_DATA_TYPE_FLOAT32, "input"));
    NNTensorHandle out = tensors.Add(engine.CreateTensorBuffer(1, 1, h, w, NN_DATA_TYPE_FLOAT32, "output"));
    ASSERT_EQ(PLQ::RC_OK, Load(engine, "test/identity_1ch_fp.bin"));
    auto* src = static_cast<float*>(NNTensorBufferGetData(in));
    for (int i = 0; i < h * w; ++i) {
        // Values go from 0 to 254/255 and repeat every 255 elements. As 488 is not a multiple of
        // 255, the second row starts at 233/255 and not at 0, so rows that were swapped or shifted
        // would not compare equal.
        src[i] = float(i % 255) / 255.0f;
    }
    vtest::LogCapture cap;
    ASSERT_EQ(PLQ::RC_OK, engine.RunModel(in, out)) << cap.Dump();
    const float* dst = static_cast<const float*>(NNTensorBufferGetData(out));
    for (int i = 0; i < h * w; ++i) {
        // Exact equality is intended: an identity model has no reason to change a single bit.
        ASSERT_EQ(src[i], dst[i]) << "element " << i;
    }
    const NNAdapterTestLastCalls last = LastCalls();
    // The engine passes an empty module name, not a null pointer.
    EXPECT_FALSE(last.runModuleNameNull);
    EXPECT_STREQ("", last.runModuleName);
    EXPECT_EQ(1u, last.runInputCount);
    EXPECT_EQ(1u, last.runOutputCount);
    EXPECT_EQ(1000u, last.runTimeout);
    EXPECT_TRUE(cap.HasLine("RunModel", "moduleName: ", kInfo)) << cap.Dump();
    char line[64];
    snprintf(line, sizeof(line), "srcTensor: %p", static_cast<void*>(in));
    EXPECT_TRUE(cap.HasLine("RunModel", line, kInfo));
    snprintf(line, sizeof(line), "dstTensor: %p", static_cast<void*>(out));
    EXPECT_TRUE(cap.HasLine("RunModel", line, kInfo));
}

// The uint8 path as the library drives it: samples in unchanged, the output de-quantised
// as scale * (zeroPoint + q), times 255, truncated.
TEST(NPUEngineRun, QuantisedIdentityRoundTripsEverySample) {
    NPUEngine engine;
    Tensors tensors;
    const int h = 16, w = 16;
    NNTensorHandle in = tensors.Add(engine.CreateTensorBuffer(1, 1, h, w, NN_DATA_TYPE_UINT8, "input"));
    NNTensorHandle out = tensors.Add(engine.CreateTensorBuffer(1, 1, h, w, NN_DATA_TYPE_UINT8, "output"));
    ASSERT_EQ(PLQ::RC_OK, Load(engine, "test/identity_1ch_quant.bin"));
    // Starting values that cannot pass by accident: if the query succeeded without filling them, a
    // scale of 0 would turn every sample into 0.
    int32_t zp = 77;
    float scale = 0.0f;
    ASSERT_TRUE(PLQ::GetQauntParam(out, engine.modelManager, &zp, &scale));
    auto* src = static_cast<uint8_t*>(NNTensorBufferGetData(in));
    for (int i = 0; i < h * w; ++i) {
        // 16 x 16 gives 256 samples, so each byte value occurs exactly once, from 255 down to 0.
        src[i] = static_cast<uint8_t>(255 - i);
    }
    ASSERT_EQ(PLQ::RC_OK, engine.RunModel(in, out));
    const auto* dst = static_cast<const uint8_t*>(NNTensorBufferGetData(out));
    for (int i = 0; i < h * w; ++i) {
        float real = scale * static_cast<float>(zp + dst[i]);
        // The cast drops the fraction, so a product even slightly below the sample, such as 199.99
        // for 200, would come out one too low and fail.
        ASSERT_EQ(int(src[i]), int(real * 255.0f)) << "sample " << i;
    }
}

TEST(NPUEngineRun, FailedRunLeavesTheEngineUsable) {
    NPUEngine engine;
    Tensors tensors;
    NNTensorHandle in = tensors.Add(engine.CreateTensorBuffer(1, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "input"));
    NNTensorHandle out = tensors.Add(engine.CreateTensorBuffer(1, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "output"));
    // The expected results below depend on the number of runs since this load: the third one fails
    // and the fourth works again. An extra run inserted before them would shift the failure.
    ASSERT_EQ(PLQ::RC_OK, Load(engine, "test/fail_run3.bin"));
    vtest::LogCapture cap;
    EXPECT_EQ(PLQ::RC_OK, engine.RunModel(in, out));
    EXPECT_EQ(PLQ::RC_OK, engine.RunModel(in, out));
    EXPECT_EQ(PLQ::RC_Error, engine.RunModel(in, out));  // the adapter's own code is not passed on
    // One line for three runs, so the two good ones must not log it.
    EXPECT_EQ(1u, cap.CountLine("RunModel", "NNModelRun Failed", kError)) << cap.Dump();
    EXPECT_EQ(PLQ::RC_OK, engine.RunModel(in, out));

    // A tensor shape the model cannot take fails the same way.
    NNTensorHandle wide = tensors.Add(engine.CreateTensorBuffer(1, 2, 4, 4, NN_DATA_TYPE_FLOAT32, "input"));
    // Two channels where the working input has one. The run after it shows that a shape mismatch
    // leaves the loaded model in place as well.
    EXPECT_EQ(PLQ::RC_Error, engine.RunModel(wide, out));
    EXPECT_EQ(PLQ::RC_OK, engine.RunModel(in, out));
}

TEST(NPUEngineQuant, QueryReturnsTheModelsValues) {
    NPUEngine engine;
    Tensors tensors;
    NNTensorHandle out = tensors.Add(engine.CreateTensorBuffer(1, 1, 8, 8, NN_DATA_TYPE_UINT8, "output"));
    ASSERT_EQ(PLQ::RC_OK, Load(engine, "test/identity_1ch_quant_custom.bin"));
    vtest::LogCapture cap;
    int32_t zp = 0;
    float scale = 0.0f;
    ASSERT_TRUE(PLQ::GetQauntParam(out, engine.modelManager, &zp, &scale));
    // The zero point is added to the sample, hence the negative sign: with scale * (zeroPoint +
    // q), q = 10 gives 0 and q = 255 gives 245 * 0.007843138, about 1.92.
    EXPECT_EQ(-10, zp);
    EXPECT_EQ(0.007843138f, scale);
    EXPECT_TRUE(cap.HasLine("GetQauntParam", "GetQauntParam:(-10,0.007843)", kInfo)) << cap.Dump();
    // The query is a free function outside the engine and logs under a tag of its own.
    EXPECT_EQ("PLQ.VareloAlgo.VareloNetwork", cap.Lines().at(0).tag);

    // Checks the request as the adapter received it: one item, its size stated, reserved bytes
    // zero and the tensor handle carried as an integer.
    const NNAdapterTestLastCalls last = LastCalls();
    EXPECT_EQ(4u, last.requestCommand);
    EXPECT_TRUE(last.requestReservedNull);
    EXPECT_EQ(1u, last.request.itemCount);
    EXPECT_EQ(64u, last.request.itemSize);
    for (uint8_t b : last.request.reserved) {
        ASSERT_EQ(0, b);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(out), last.requestItem.tensor);
    EXPECT_EQ(0, last.requestItem.zeroPoint);  // presets, before the answer
    EXPECT_EQ(1.0f, last.requestItem.scale);
    for (uint8_t b : last.requestItem.reserved) {
        ASSERT_EQ(0, b);
    }
}

TEST(NPUEngineQuant, FailedQueryLeavesTheOutputs) {
    NPUEngine engine;
    Tensors tensors;
    NNTensorHandle out = tensors.Add(engine.CreateTensorBuffer(1, 1, 8, 8, NN_DATA_TYPE_UINT8, "output"));
    vtest::LogCapture cap;
    // Deliberately different from the 0 and 1.0 that the request is preset with, so a failed query
    // that copied its presets back would be noticed.
    int32_t zp = 123;
    float scale = 4.5f;
    // The manager exists, because creating the tensor made it. The refusal therefore comes from
    // the adapter, whose code 2 appears in the log line.
    EXPECT_FALSE(PLQ::GetQauntParam(out, engine.modelManager, &zp, &scale));  // nothing loaded
    EXPECT_EQ(123, zp);
    EXPECT_EQ(4.5f, scale);
    EXPECT_TRUE(cap.HasLine("GetQauntParam", "NN_GET_QUANTIZE_PARAM fail. ret=2", kError)) << cap.Dump();
}

TEST(NPUEngineLifecycle, EngineWithoutManagerCallsNothing) {
    vtest::LogCapture cap;
    // Both the counter and the capture start before the engine exists, so its constructor and
    // destructor are covered.
    const uint64_t calls = TotalCalls();
    { NPUEngine engine; }
    EXPECT_EQ(calls, TotalCalls());
    EXPECT_TRUE(cap.HasLine(
        "NPUEngine", "NPUEngine modelManager (nil)   ~NPUEngine not user ,dont Destroy modelManager", kInfo))
        << cap.Dump();
    // The destructor logs twice, once before and once after its clean-up. Without a manager both
    // lines show a null pointer.
    EXPECT_TRUE(cap.HasLine("~NPUEngine",
                            "~NPUEngine modelManager (nil)   ~NPUEngine not user ,dont Destroy modelManager",
                            kInfo));
    EXPECT_TRUE(cap.HasLine(
        "~NPUEngine", "~NPUEngine modelManager (nil)   ~NPUEngine not user , Destroy modelManager", kInfo));
}

TEST(NPUEngineLifecycle, DestructorUnloadsAndDestroysItsManager) {
    for (const char* model : {"test/identity_1ch_fp.bin", "test/fail_unload.bin"}) {
        SCOPED_TRACE(model);
        // The second model makes the unload fail. The manager must be destroyed all the same, so
        // the counter checks below are identical for both models and only the error line differs.
        const bool unloadFails = std::strstr(model, "fail_unload") != nullptr;
        const NNAdapterTestCounts before = Counts();
        vtest::LogCapture cap;
        char firstLine[128];
        {
            NPUEngine engine;
            // The tensor is needed only because creating it makes the manager. It is given back at
            // once, and the manager stays for the load.
            NNTensorBufferDestroy(engine.CreateTensorBuffer(1, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "input"));
            ASSERT_EQ(PLQ::RC_OK, Load(engine, model));
            // The pointer has to be formatted while the engine is alive, since the line it belongs
            // to is logged on leaving this block. That is why the buffer is declared outside.
            snprintf(firstLine, sizeof(firstLine),
                     "~NPUEngine modelManager %p   ~NPUEngine not user ,dont Destroy modelManager",
                     static_cast<void*>(engine.modelManager));
        }
        const NNAdapterTestCounts after = Counts();
        // Counts the attempt, so it rises by one even when the unload fails.
        EXPECT_EQ(before.modelUnload + 1, after.modelUnload);
        EXPECT_EQ(before.managerDestroy + 1, after.managerDestroy);
        EXPECT_EQ(before.liveManagers, after.liveManagers);
        EXPECT_EQ(before.liveTensors, after.liveTensors);
        EXPECT_TRUE(cap.HasLine("~NPUEngine", firstLine, kInfo)) << cap.Dump();
        // The null pointer in this second line shows that the member was cleared after the manager
        // was destroyed.
        EXPECT_TRUE(cap.HasLine("~NPUEngine",
                                "~NPUEngine modelManager (nil)   ~NPUEngine not user , Destroy modelManager",
                                kInfo));
        EXPECT_EQ(unloadFails ? 1u : 0u,
                  cap.CountLine("~NPUEngine", "NNModelUnload Failed NNErrorCode=7", kError))
            << cap.Dump();
    }
}

// The per-frame cycle of the tiling engine: a new engine loads the same model every frame.
TEST(NPUEngineLifecycle, PerFrameReloadIsServedFromTheCache) {
    const uint64_t misses = Counts().cacheMisses;
    for (int frame = 0; frame < 3; ++frame) {
        NPUEngine engine;
        NNTensorBufferDestroy(engine.CreateTensorBuffer(1, 6, 8, 8, NN_DATA_TYPE_FLOAT32, "Placeholder"));
        ASSERT_EQ(PLQ::RC_OK, Load(engine, "RgbSR/rgb_superResolution_tele_remosaic_fp.bin"));
    }
    // Three loads may add at most one miss: one if the model was not cached yet, none if it was.
    // The cache must therefore outlive each engine and its manager.
    EXPECT_LE(Counts().cacheMisses, misses + 1);
}

}  // namespace
