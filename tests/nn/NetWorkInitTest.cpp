// InitVareloNets and the destructor: the limits refused before anything is created, the
// records as filled, and what a failed initialisation leaves to release.
#include <gtest/gtest.h>

#include <functional>

#include "LogCapture.h"
#include "NNAdapterTestHooks.h"
#include "NetJob.h"
#include "util/ResultCode.h"

namespace {

// Builds small jobs with NetJob, hands them to a NetWork and compares the return code, the filled
// records, the captured log and the adapter's counters with what is expected. Counter checks
// compare two snapshots, so calls made by earlier tests do not matter. Where release is tested,
// the network lives in an inner block, so its destructor has run before the second snapshot. A job
// is declared before the network that uses it and therefore outlives it.
NNAdapterTestCounts Counts() {
    NNAdapterTestCounts c;
    NNAdapterTestGetCounts(&c);
    return c;
}

// One way to break a sound job: change edits the parameters of a fresh job, and logText is a
// fragment of the line expected in return. The name only labels failures.
struct BadJob {
    const char* name;
    std::function<void(PLQ::NetInitParam&)> change;
    const char* logText;
};

// Each broken limit is refused with RC_InvalidArgument and its own line, before any call
// into the adapter and before any thread.
TEST(NetWorkInit, RefusesUnsoundJobs) {
    // Some rows sit exactly on a limit. A patch of 32 equals the overlap and is still refused, so
    // the patch must be strictly larger; a corner buffer of 32 * 32 - 1 = 1023 bytes is one byte
    // short.
    const BadJob jobs[] = {
        {"patch within the overlap", [](PLQ::NetInitParam& p) { p.inputNetWidth = p.outputNetWidth = 32; },
         "must be larger than the overlap"},
        {"patch row within the overlap",
         [](PLQ::NetInitParam& p) { p.inputNetHeight = p.outputNetHeight = 20; },
         "must be larger than the overlap"},
        {"image narrower than the patch", [](PLQ::NetInitParam& p) { p.width = 63; },
         "is smaller than the patch"},
        {"image lower than the patch", [](PLQ::NetInitParam& p) { p.height = 10; },
         "is smaller than the patch"},
        {"eleven constant channels",
         [](PLQ::NetInitParam& p) {
             // Twelve input channels less eleven constants leave one image channel, so the limit
             // of ten constants is the rule this row breaks.
             p.additionalParamChannel = 11;
             p.inputChannel = 12;
         },
         "additionalParamChannel 11 outside 0..10"},
        {"negative constant channels", [](PLQ::NetInitParam& p) { p.additionalParamChannel = -1; },
         "additionalParamChannel -1 outside 0..10"},
        {"no image channel", [](PLQ::NetInitParam& p) { p.additionalParamChannel = 1; }, "channels invalid"},
        {"no output channel", [](PLQ::NetInitParam& p) { p.chan = 0; }, "channels invalid"},
        {"border below one pixel", [](PLQ::NetInitParam& p) { p.inOutRatio = 0.05f; },
         "leaves an output border"},
        {"output not ratio times the patch", [](PLQ::NetInitParam& p) { p.outputNetWidth = 100; },
         "is not inOutRatio"},
        {"output within four borders",
         [](PLQ::NetInitParam& p) {
             p.inOutRatio = 0.5f;  // bW = 8
             // 0.5 * 64 = 32 keeps the ratio rule satisfied. Four borders of 8 also make 32, and
             // equality is refused.
             p.inputNetWidth = p.inputNetHeight = 64;
             p.outputNetWidth = p.outputNetHeight = 32;
         },
         "must be larger than four borders"},
        {"corner buffer too small", [](PLQ::NetInitParam& p) { p.dsTmpBufferSize = 32 * 32 - 1; },
         "dsTmpBuffer holds 1023 bytes, the corner needs 1024"},
        {"quantised without a row length",
         [](PLQ::NetInitParam& p) {
             p.quantitativeNetwork = true;
             // A float network accepts a row length of 0, as FillsRecordsForFloatNetwork shows; a
             // quantised one does not.
             p.dstStride = 0;
         },
         "dstStride 0 is shorter than the output width 200"},
        {"row length below the width", [](PLQ::NetInitParam& p) { p.dstStride = 199; },
         "dstStride 199 is shorter than the output width 200"},
        {"quantised 16-bit samples",
         [](PLQ::NetInitParam& p) {
             p.quantitativeNetwork = true;
             // 200 equals the output width, which satisfies the row length rule and leaves the
             // sample depth as the reason to refuse.
             p.dstStride = 200;
             p.is16Bit = true;
         },
         "quantised network reads 8-bit samples only"},
    };
    const int threads = nntest::ThreadCount();
    for (const BadJob& job : jobs) {
        // A fresh job for each row, so that one row's change cannot carry over into the next.
        nntest::NetJob base(200, 150, 96);
        job.change(base.param);
        vtest::LogCapture cap;
        const NNAdapterTestCounts before = Counts();
        {
            // The block ends before the second snapshot, so the call total also covers the
            // destructor of a refused network.
            PLQ::NetWork net;
            EXPECT_EQ(base.Init(net), PLQ::RC_InvalidArgument) << job.name;
            EXPECT_TRUE(net.regionList.empty()) << job.name;
        }
        const NNAdapterTestCounts after = Counts();
        EXPECT_EQ(NNAdapterTestTotalCalls(&before), NNAdapterTestTotalCalls(&after)) << job.name;
        // Exactly one match: the rule must be reported, and not twice.
        EXPECT_EQ(cap.Count(job.logText, 6), 1u) << job.name << "\n" << cap.Dump();
        // At most the starting count, not equal to it, because an unrelated thread of the process
        // may end during the loop.
        EXPECT_LE(nntest::ThreadCountSettled(threads), threads) << job.name;
    }
    nntest::NetJob base(200, 150, 96);
    PLQ::NetWork net;
    uint32_t zero = 0;
    // The parameters are sound here, so the refusal comes from the first argument, which points to
    // a zero.
    EXPECT_EQ(net.InitVareloNets(&zero, &base.param), PLQ::RC_InvalidArgument);
}

TEST(NetWorkInit, FillsRecordsForFloatNetwork) {
    nntest::NetJob job(200, 150, 96, 3);
    // Five input channels less two constants leave three image channels, the same number as the
    // output has.
    job.param.inputChannel = 5;
    job.param.additionalParamChannel = 2;
    job.param.additionalParam[0] = 0.5f;
    job.param.additionalParam[1] = 0.75f;
    job.param.additionalParam[2] = 9.0f;  // beyond the count: not copied
    job.param.is16Bit = true;
    job.param.modelName = "identity_3ch_fp.bin";
    job.SetOutputStride(0);
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    EXPECT_EQ(net.regionList.size(), 3u * 4u);
    for (const PLQ::NetPatchParam& p : net.netPatchParams) {
        EXPECT_EQ(p.owner, &net);
        EXPECT_EQ(p.overrideW, 32);
        EXPECT_EQ(p.overrideH, 32);
        EXPECT_EQ(p.inputChannel, 5);
        EXPECT_EQ(p.chan, 3);
        EXPECT_TRUE(p.is16Bit);
        EXPECT_FALSE(p.isQuant);
        EXPECT_EQ(p.additionalParam[1], 0.75f);
        // The third constant was set to 9 but lies beyond the count of 2, so the record must keep
        // 0 there.
        EXPECT_EQ(p.additionalParam[2], 0.0f);
        // A float network gets no separate result buffer; the quantised test below expects one.
        EXPECT_EQ(p.netResultF, nullptr);
        EXPECT_EQ(p.quantScale, 1.0f);
        EXPECT_NE(p.srcNpuTensor, nullptr);
        EXPECT_NE(p.dstNpuTensor, nullptr);
        EXPECT_STREQ(p.ptrModelName, "identity_3ch_fp.bin");
    }
    // Records must not share a source tensor, or filling one patch would overwrite another's
    // input.
    EXPECT_NE(net.netPatchParams[0].srcNpuTensor, net.netPatchParams[4].srcNpuTensor);
}

TEST(NetWorkInit, QuantisedNetworkAsksForEachOutputsParameters) {
    nntest::NetJob job(200, 150, 96);
    job.UseQuantModel("identity_1ch_quant_custom.bin");
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    // Checked first because the loop compares every record with this pointer; if it were null,
    // records that all lack a buffer would pass.
    ASSERT_NE(net.netPatchParams[0].netResultF, nullptr);
    for (const PLQ::NetPatchParam& p : net.netPatchParams) {
        EXPECT_TRUE(p.isQuant);
        // All records point to one and the same float buffer, unlike the tensors, which differ
        // between records.
        EXPECT_EQ(p.netResultF, net.netPatchParams[0].netResultF);
        EXPECT_EQ(p.quantZeroPoint, -10);
        EXPECT_EQ(p.quantScale, 0.007843138f);
    }
}

// A missing model: the engine's line, then the network's two, RC_Error; destroying the
// object releases the ten tensors and the engine's manager.
TEST(NetWorkInit, MissingModelIsReleasedByTheDestructor) {
    const NNAdapterTestCounts before = Counts();
    vtest::LogCapture cap;
    {
        nntest::NetJob job(200, 150, 96);
        job.param.modelName = "no_such_model.bin";
        PLQ::NetWork net;
        EXPECT_EQ(job.Init(net), PLQ::RC_Error);
        // Read while the network is still alive: the failed call leaves its tensors in place, and
        // the destructor is what frees them.
        EXPECT_EQ(Counts().liveTensors, before.liveTensors + 10);
        EXPECT_TRUE(net.regionList.empty());
    }
    const NNAdapterTestCounts after = Counts();
    EXPECT_EQ(after.liveTensors, before.liveTensors);
    EXPECT_EQ(after.liveManagers, before.liveManagers);
    const auto lines = cap.Lines();
    // Gives the position of the first line containing the text, or -1 when there is none.
    auto index = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text.find(text) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const int fopen = index("fopen failed: "), initFailed = index("Initilize failed"),
              patchFailed = index("Init the net work patch fail.");
    // Only the first position needs its own check. If a later line were missing, its index of -1
    // would fail the comparison with the one before it.
    ASSERT_GE(fopen, 0) << cap.Dump();
    EXPECT_LT(fopen, initFailed);
    EXPECT_LT(initFailed, patchFailed);
    EXPECT_TRUE(cap.Has("Exit func ~NetWork"));
}

TEST(NetWorkInit, TensorFailureStopsAndReleases) {
    const NNAdapterTestCounts before = Counts();
    vtest::LogCapture cap;
    {
        nntest::NetJob job(200, 150, 96);
        PLQ::NetWork net;
        // Armed immediately before Init, so that the failure strikes a manager this network asks
        // for.
        NNAdapterTestFailNextManagerCreate();
        // A different code from the missing model's RC_Error, so a caller can tell the two
        // failures apart.
        EXPECT_EQ(job.Init(net), PLQ::RC_NpuFailed);
        EXPECT_TRUE(cap.Has("Create npu semanticsGuided buffer fail.", 6));
    }
    EXPECT_EQ(Counts().liveTensors, before.liveTensors);
    EXPECT_EQ(Counts().liveManagers, before.liveManagers);
}

// With the region list used up, pre-processing returns 0 and leaves the tensor alone.
TEST(NetWorkInit, PreProcessingWithNoRegionLeftDoesNothing) {
    nntest::NetJob job(200, 150, 96);
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    // std::queue has no clear, so swapping with an empty temporary discards the regions.
    std::queue<PLQ::PatchRegion>().swap(net.regionList);
    PLQ::NetPatchParam& record = net.netPatchParams[1];
    // A copy, not a reference, since the record itself is what might change.
    const PLQ::PatchRegion before = record.regions[0];
    const NNAdapterTestCounts counts = Counts();
    EXPECT_EQ(net.PreProcessBatchRun(&record), PLQ::RC_OK);
    // An unchanged count shows that the tensor's memory was not even asked for.
    EXPECT_EQ(Counts().tensorGetData, counts.tensorGetData);
    EXPECT_EQ(record.regions[0].top, before.top);
    EXPECT_EQ(record.regions[0].left, before.left);
}

TEST(NetWorkInit, DestroyingAnUninitialisedNetworkCallsNothing) {
    const NNAdapterTestCounts before = Counts();
    vtest::LogCapture cap;
    { PLQ::NetWork net; }
    const NNAdapterTestCounts after = Counts();
    EXPECT_EQ(NNAdapterTestTotalCalls(&before), NNAdapterTestTotalCalls(&after));
    // The enter and exit lines prove that the destructor ran to its end, which the unchanged call
    // total alone would not show.
    EXPECT_EQ(cap.Count("Enter func ~NetWork"), 1u);
    EXPECT_EQ(cap.Count("Exit func ~NetWork"), 1u);
}

}  // namespace
