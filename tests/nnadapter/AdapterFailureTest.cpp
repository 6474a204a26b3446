// Failures of the host adapter: each is a non-zero code and a log line, never an exception
// or a crash, and the manager stays usable afterwards.
#include <gtest/gtest.h>

#include <chrono>

#include "AdapterTestUtil.h"
#include "LogCapture.h"

namespace {

using nntest::Manager;
using nntest::ReadBytes;
using nntest::ReadModel;
using nntest::Tensor;
using nntest::WithMetadata;

// This is ANDROID_LOG_ERROR, the priority a refusal is expected to log with.
constexpr int kError = 6;
constexpr char kTag[] = "QeNNAdapter";

// Counts the captured lines that carry both the adapter's tag and error priority; each match adds
// one as a bool. Info lines such as the load log, and errors under other tags, leave the count
// alone, which is what lets the tests demand exactly one.
size_t AdapterErrors(const vtest::LogCapture& cap) {
    size_t n = 0;
    for (const auto& l : cap.Lines()) {
        n += l.tag == kTag && l.priority == kError;
    }
    return n;
}

// Every refusal is the expected value and exactly one error line of the adapter.
#define EXPECT_REFUSED(expected, call)                                    \
    do {                                                                  \
        cap.Clear();                                                      \
        EXPECT_EQ(expected, call);                                        \
        EXPECT_EQ(1u, AdapterErrors(cap)) << #call << "\n" << cap.Dump(); \
    } while (0)

// After a failure the same manager loads and runs a good model.
void ExpectUsable(Manager& m) {
    // A failed ASSERT in this void helper returns from the helper alone. The calling test is
    // marked as failed but carries on with its next case.
    ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_fp.bin")));
    Tensor in(m, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "input");
    Tensor out(m, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "output");
    in.f()[5] = 0.5f;
    ASSERT_EQ(0, m.Run(in.get(), out.get()));
    EXPECT_EQ(0.5f, out.f()[5]);
}

// Corpus entries live in the source tree, outside the model directory, so their path is built here
// and read with ReadBytes instead of ReadModel.
std::string FuzzInput(const char* name) {
    return std::string(VARELO_SOURCE_DIR) + "/fuzz/corpus/model_load/" + name;
}

// Each case gets a fresh capture and manager and goes through the same sequence: the load is
// refused with one error line, a run finds no model, and the same manager then loads and runs a
// good one.
TEST(AdapterFailure, BadModelBuffersAreRefused) {
    const std::vector<uint8_t> good = ReadModel("test/identity_1ch_fp.bin");
    // The truncated cases below cut this buffer by half and by one byte, so it must have real
    // content; end() - 1 on an empty vector would be undefined.
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The string has a name because begin() and end() must come from the same object; two
    // temporaries would give an invalid range.
    const std::string text = "this is not an ONNX model at all, just some text";
    // The metadata cases start from the good model and change one property, so its value is the
    // sole reason for the refusal.
    const Case cases[] = {
        {"junk text", std::vector<uint8_t>(text.begin(), text.end())},
        {"first half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"well-formed, no graph", {0x08, 0x07}},
        {"zero bytes", std::vector<uint8_t>(64, 0)},
        {"bad hook value", WithMetadata(good, "varelo.fail_run", "third")},
        {"negative delay", WithMetadata(good, "varelo.delay_ms", "-5")},
        {"zero scale", WithMetadata(good, "varelo.quant.output.scale", "0")},
        // Models the fuzzer found to crash OpenCV's importer, refused by the ONNX checks.
        {"node input nothing defines", ReadBytes(FuzzInput("regress_undefined_node_input.onnx"))},
        {"initializer shorter than its dims",
         ReadBytes(FuzzInput("regress_initializer_short_raw_data.onnx"))},
        {"empty Conv weight", ReadBytes(FuzzInput("regress_empty_conv_weight.onnx"))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        vtest::LogCapture cap;
        Manager m;
        EXPECT_EQ(NN_STATUS_BAD_MODEL, m.Load(k.bytes)) << cap.Dump();
        // Counted before the run below, so that whatever the run logs cannot enter the number.
        EXPECT_EQ(1u, AdapterErrors(cap)) << cap.Dump();
        Tensor in(m, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "input");
        Tensor out(m, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "output");
        EXPECT_EQ(NN_STATUS_NO_MODEL, m.Run(in.get(), out.get()));
        ExpectUsable(m);
    }
}

// The load record is filled by hand so that modelData can point at a real byte while modelSize
// stays 0 from the memset. The refusal then comes from the size and not from a null pointer.
TEST(AdapterFailure, EmptyModelIsRefused) {
    vtest::LogCapture cap;
    Manager m;
    ModelLoadConfig config;
    std::memset(&config, 0, sizeof(config));
    config.modelName = "empty.bin";
    config.magic = NN_MODEL_LOAD_MAGIC;
    uint8_t byte = 0;
    config.modelData = &byte;
    EXPECT_EQ(NN_STATUS_BAD_MODEL, NNModelLoadFromBuffer(m.get(), &config, 1));
    EXPECT_TRUE(cap.Has("\"empty.bin\" is empty", kError)) << cap.Dump();
    ExpectUsable(m);
}

// A failed load leaves no model behind, even when one was loaded before.
TEST(AdapterFailure, FailedLoadUnloadsThePreviousModel) {
    Manager m;
    ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_fp.bin")));
    // Three bytes of junk follow a good load. If the failed load kept the earlier network, the run
    // below would succeed with a stale model instead of returning NN_STATUS_NO_MODEL.
    EXPECT_NE(0, m.Load({1, 2, 3}));
    Tensor in(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "input");
    Tensor out(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "output");
    EXPECT_EQ(NN_STATUS_NO_MODEL, m.Run(in.get(), out.get()));
}

// A wrong name does not show at load or when the tensor is created; it comes out when the run
// binds tensors to the network. One case breaks the input name and the other the output name, and
// the log must name the one that failed.
TEST(AdapterFailure, TensorNamesTheModelLacks) {
    struct Case {
        const char* input;
        const char* output;
        const char* logged;
    };
    const Case cases[] = {
        {"Placeholder", "output", "has no input \"Placeholder\""},
        {"input", "result", "has no output \"result\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.logged);
        vtest::LogCapture cap;
        Manager m;
        ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_fp.bin"), "identity"));
        Tensor in(m, 1, 8, 8, NN_DATA_TYPE_FLOAT32, k.input);
        Tensor out(m, 1, 8, 8, NN_DATA_TYPE_FLOAT32, k.output);
        // The marker 7.0 would be overwritten if the run wrote any result to the first element
        // before failing to bind.
        std::fill(out.f(), out.f() + out.count(), 7.0f);
        EXPECT_EQ(NN_STATUS_BIND_FAILED, m.Run(in.get(), out.get()));
        EXPECT_TRUE(cap.Has(k.logged, kError)) << cap.Dump();
        EXPECT_EQ(7.0f, out.f()[0]);  // output untouched
        ExpectUsable(m);
    }
}

// Unnamed tensors bind to the network's first input and last output.
TEST(AdapterFailure, UnnamedTensorsBindByPosition) {
    Manager m;
    ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_fp.bin")));
    // A null name and an empty one both count as unnamed, so each tensor here covers one of the
    // two forms.
    Tensor in(m, 1, 3, 3, NN_DATA_TYPE_FLOAT32, nullptr);
    Tensor out(m, 1, 3, 3, NN_DATA_TYPE_FLOAT32, "");
    in.f()[4] = 0.25f;
    ASSERT_EQ(0, m.Run(in.get(), out.get()));
    EXPECT_EQ(0.25f, out.f()[4]);
}

// Two kinds of failure are told apart. An input the network cannot process gives
// NN_STATUS_RUN_FAILED, while a network result that does not fit the caller's output tensor gives
// NN_STATUS_SHAPE_MISMATCH. Tensor shapes are logged as NHWC, so 2 channels of 8 x 8 read
// [1,8,8,2]; the network's own output is logged as NCHW, [1,1,8,8].
TEST(AdapterFailure, ShapesTheModelCannotTake) {
    struct Case {
        const char* what;
        uint32_t inC, inH, inW, outC, outH, outW;
        int code;
        const char* logged;
    };
    const Case cases[] = {
        {"two input channels", 2, 8, 8, 1, 8, 8, NN_STATUS_RUN_FAILED,
         "cannot take input \"input\" [1,8,8,2]"},
        {"output too small", 1, 8, 8, 1, 4, 8, NN_STATUS_SHAPE_MISMATCH, "gives output [1,1,8,8] (NCHW)"},
        {"output channels", 1, 8, 8, 3, 8, 8, NN_STATUS_SHAPE_MISMATCH, "tensor \"output\" is [1,8,8,3]"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        vtest::LogCapture cap;
        Manager m;
        ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_fp.bin")));
        Tensor in(m, k.inC, k.inH, k.inW, NN_DATA_TYPE_FLOAT32, "input");
        Tensor out(m, k.outC, k.outH, k.outW, NN_DATA_TYPE_FLOAT32, "output");
        EXPECT_EQ(k.code, m.Run(in.get(), out.get()));
        EXPECT_TRUE(cap.Has(k.logged, kError)) << cap.Dump();
        ExpectUsable(m);
    }
}

// One manager and one capture serve the whole test. The model is loaded first, so the refusals of
// a run come from its arguments and not from a missing model, and the final run shows that none of
// them damaged the manager or its tensors.
TEST(AdapterFailure, InvalidHandlesAndRecords) {
    vtest::LogCapture cap;
    Manager m;
    ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_fp.bin")));
    Tensor in(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "input");
    Tensor out(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "output");

    // A destroyed tensor handle is refused, also when destroyed twice.
    NNTensorHandle gone;
    {
        // The handle value outlives its tensor: t is destroyed at the end of this block, and gone
        // keeps the stale handle for the checks below.
        Tensor t(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "output");
        gone = t.get();
    }
    // The return of the destroy call is not compared, so the macro's steps are written out here:
    // clear the capture, call, count one error.
    cap.Clear();
    NNTensorBufferDestroy(gone);
    EXPECT_EQ(1u, AdapterErrors(cap));
    EXPECT_REFUSED(nullptr, NNTensorBufferGetData(gone));
    EXPECT_REFUSED(nullptr, NNTensorBufferGetData(nullptr));

    // NNModelRun takes the address of a handle array, so the handles need named variables.
    NNTensorHandle inH = in.get();
    NNTensorHandle outH = out.get();
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, m.Run(in.get(), gone));
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, m.Run(nullptr, out.get()));
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, NNModelRun(nullptr, "", &inH, 1, &outH, 1, 1000));
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, NNModelRun(m.get(), "", nullptr, 1, &outH, 1, 1000));
    // The count says 2 but inH is a single handle. The test relies on the adapter refusing the
    // count before it reads a second element.
    EXPECT_REFUSED(NN_STATUS_UNSUPPORTED, NNModelRun(m.get(), "", &inH, 2, &outH, 1, 1000));
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, NNModelUnload(nullptr));

    // Tensor records the adapter cannot honour.
    TensorConfig tc;
    // The record starts as a valid 1 x 1 x 4 x 4 tensor except for its type. Each check below
    // breaks one thing and the next puts it right, so every refusal has a single cause.
    std::memset(&tc, 0, sizeof(tc));
    tc.n = 1;
    tc.c = 1;
    tc.h = 4;
    tc.w = 4;
    tc.dataType = 2;  // neither float32 nor uint8
    EXPECT_REFUSED(nullptr, NNTensorBufferCreateWithConfig(m.get(), &tc));
    tc.dataType = NN_DATA_TYPE_FLOAT32;
    tc.h = 0;
    EXPECT_REFUSED(nullptr, NNTensorBufferCreateWithConfig(m.get(), &tc));
    tc.h = 0xFFFFFFFFu;  // a negative height passed as uint32
    EXPECT_REFUSED(nullptr, NNTensorBufferCreateWithConfig(m.get(), &tc));
    // The height is valid again, which leaves the null manager as the only fault in the next call.
    tc.h = 4;
    EXPECT_REFUSED(nullptr, NNTensorBufferCreateWithConfig(nullptr, &tc));
    EXPECT_REFUSED(nullptr, NNTensorBufferCreateWithConfig(m.get(), nullptr));
    EXPECT_REFUSED(nullptr, NNModelManagerCreateWithConfig(nullptr));

    // Load records.
    ModelLoadConfig lc;
    std::memset(&lc, 0, sizeof(lc));
    std::vector<uint8_t> bytes = ReadModel("test/identity_1ch_fp.bin");
    // The record holds a raw pointer into bytes, so the vector must stay alive and unchanged while
    // lc is in use.
    lc.modelData = bytes.data();
    lc.modelSize = static_cast<uint32_t>(bytes.size());
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, NNModelLoadFromBuffer(m.get(), &lc, 1));  // magic missing
    lc.magic = NN_MODEL_LOAD_MAGIC;
    // With the magic now set, the record itself is good and the config count of 2 is what gets
    // refused.
    EXPECT_REFUSED(NN_STATUS_UNSUPPORTED, NNModelLoadFromBuffer(m.get(), &lc, 2));
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, NNModelLoadFromBuffer(m.get(), nullptr, 1));
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT, NNModelLoadFromBuffer(nullptr, &lc, 1));

    // Requests.
    QuantParamItem item;
    std::memset(&item, 0, sizeof(item));
    // The request item carries the tensor handle as an integer, hence the cast.
    item.tensor = reinterpret_cast<uintptr_t>(out.get());
    QuantParamRequest req;
    std::memset(&req, 0, sizeof(req));
    req.itemCount = 1;
    // The item size is deliberately not sizeof(QuantParamItem); a mismatch must be refused, since
    // the adapter would otherwise step through the items with the wrong layout.
    req.itemSize = 32;
    req.items = &item;
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT,
                   NNSendRequestCmd(m.get(), NN_GET_QUANTIZE_PARAM, nullptr, &req));
    req.itemSize = sizeof(QuantParamItem);
    // The item size is right from here on, so the unknown command 3 is the cause of this refusal.
    EXPECT_REFUSED(NN_STATUS_UNSUPPORTED, NNSendRequestCmd(m.get(), 3, nullptr, &req));
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT,
                   NNSendRequestCmd(m.get(), NN_GET_QUANTIZE_PARAM, nullptr, nullptr));
    item.tensor = reinterpret_cast<uintptr_t>(gone);
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT,
                   NNSendRequestCmd(m.get(), NN_GET_QUANTIZE_PARAM, nullptr, &req));
    // The item was zeroed at the start, so zeros here mean that no refused request wrote to it.
    EXPECT_EQ(0, item.zeroPoint);
    EXPECT_EQ(0.0f, item.scale);
    EXPECT_REFUSED(NN_STATUS_INVALID_ARGUMENT,
                   NNSendRequestCmd(nullptr, NN_GET_QUANTIZE_PARAM, nullptr, &req));

    // The manager still works.
    in.f()[3] = 1.5f;
    ASSERT_EQ(0, m.Run(in.get(), out.get()));
    EXPECT_EQ(1.5f, out.f()[3]);
}

TEST(AdapterFailure, QuantQueryNeedsAModel) {
    Manager m;
    Tensor out(m, 1, 2, 2, NN_DATA_TYPE_UINT8, "output");
    int32_t zp = 5;
    // Starting from 2.0 shows that the 1.0 checked below came back through the request and is not
    // the caller's old value.
    float scale = 2.0f;
    EXPECT_EQ(NN_STATUS_NO_MODEL, m.Quant(out.get(), &zp, &scale));
    EXPECT_EQ(1.0f, scale);  // the request's preset, untouched
}

TEST(AdapterFailure, InjectedManagerCreateFailureHappensOnce) {
    // The hook is armed for one creation: the first manager gets a null handle and the second,
    // made after the first is gone, gets a real one.
    NNAdapterTestFailNextManagerCreate();
    {
        Manager failed;
        EXPECT_EQ(nullptr, failed.get());
    }
    Manager ok;
    EXPECT_NE(nullptr, ok.get());
}

// The model fails its third run after a load, so each round expects success, success, failure,
// success. The second load passes the same bytes and may be served from the network cache, so the
// count must restart with the load: without that, the third run of round two would be run 7 and
// would pass. The tensors are created before any load and stay valid across all three.
TEST(AdapterHooks, FailRunCountsRunsSinceTheLoad) {
    const std::vector<uint8_t> bytes = ReadModel("test/fail_run3.bin");
    vtest::LogCapture cap;
    Manager m;
    Tensor in(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "input");
    Tensor out(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "output");
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(0, m.Load(bytes, "fail_run3.bin"));
        EXPECT_EQ(0, m.Run(in.get(), out.get()));
        EXPECT_EQ(0, m.Run(in.get(), out.get()));
        EXPECT_EQ(NN_STATUS_INJECTED_FAILURE, m.Run(in.get(), out.get()));
        EXPECT_EQ(0, m.Run(in.get(), out.get()));
    }
    // One line per load: the fourth run of each round logs no further failure.
    EXPECT_EQ(2u, cap.Count("model \"fail_run3.bin\": injected failure of run 3", kError)) << cap.Dump();

    // The same hook added to another model's metadata.
    ASSERT_EQ(0, m.Load(WithMetadata(ReadModel("test/identity_1ch_fp.bin"), "varelo.fail_run", "1")));
    EXPECT_EQ(NN_STATUS_INJECTED_FAILURE, m.Run(in.get(), out.get()));
}

TEST(AdapterHooks, DelayAndFixedRunTime) {
    struct Case {
        const char* model;
        int atLeastMs;
    };
    const Case cases[] = {{"test/fixed_5ms.bin", 5}, {"test/delay_1200ms.bin", 1200}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        Manager m;
        ASSERT_EQ(0, m.Load(ReadModel(k.model)));
        Tensor in(m, 1, 8, 8, NN_DATA_TYPE_FLOAT32, "input");
        Tensor out(m, 1, 8, 8, NN_DATA_TYPE_FLOAT32, "output");
        in.f()[9] = 0.125f;
        // The clock starts after the load and the input set-up, so only the run is measured.
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(0, m.Run(in.get(), out.get()));
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The cast truncates, so 4.9 ms would count as 4 and fail the 5 ms case. Only a lower
        // bound is checked, as a busy machine can make a run take longer.
        EXPECT_GE(ms.count(), k.atLeastMs);
        EXPECT_EQ(0.125f, out.f()[9]);  // the result is written before the delay ends the call
    }
}

TEST(AdapterHooks, FailUnloadStillUnloads) {
    vtest::LogCapture cap;
    // Taken before the manager exists and compared after the block has destroyed the manager and
    // both tensors, so a leak caused by the failed unload would show as a higher live count.
    const NNAdapterTestCounts before = nntest::Counts();
    {
        Manager m;
        ASSERT_EQ(0, m.Load(ReadModel("test/fail_unload.bin"), "fail_unload.bin"));
        // The error code reports the injected failure, yet the model is gone: the second unload
        // succeeds without failing again, and a run finds no model.
        EXPECT_EQ(NN_STATUS_INJECTED_FAILURE, NNModelUnload(m.get()));
        EXPECT_TRUE(cap.Has("model \"fail_unload.bin\": injected unload failure", kError)) << cap.Dump();
        EXPECT_EQ(0, NNModelUnload(m.get()));  // nothing left to unload
        Tensor in(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "input");
        Tensor out(m, 1, 2, 2, NN_DATA_TYPE_FLOAT32, "output");
        EXPECT_EQ(NN_STATUS_NO_MODEL, m.Run(in.get(), out.get()));
    }
    const NNAdapterTestCounts after = nntest::Counts();
    EXPECT_EQ(before.liveManagers, after.liveManagers);
    EXPECT_EQ(before.liveTensors, after.liveTensors);
}

}  // namespace
