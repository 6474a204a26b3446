// One 1920 × 1080 gray frame (15 patches of 488 × 488) through a model whose every run takes
// a fixed 5 ms (the adapter's delay hook), three ways:
//   Pipelined   RunVareloNets, the three stages overlapped on three threads;
//   Sequential  the same stages one after another on the calling thread.
// Counters: run_ms, the sum of the model runs (measured in the sequential form); pre_ms and
// post_ms, one patch's pre- and post-processing; target_ms = run_ms + pre_ms + post_ms, the
// best a pipeline can do; ratio = frame time / target_ms (goal: at most 1.05).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nn/NetParamCheck.h"
#include "nn/NetWork.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts to fractional milliseconds, so stages much shorter than a millisecond are not rounded
// to zero.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Owns the buffers that param points into. The vectors must not be resized after construction, and
// a Job has to outlive the nets made from it; both benchmarks declare it before their loop for
// that reason.
struct Job {
    Job() {
        std::mt19937 rng(9);
        // The source already carries its padding, 32 extra columns and rows, while the output
        // below has the bare frame size.
        padded.resize(static_cast<size_t>(1920 + 32) * (1080 + 32));
        for (auto& v : padded) {
            v = static_cast<uint8_t>(rng());
        }
        output.resize(static_cast<size_t>(1920) * 1080);
        param.srcBuffer = padded.data();
        param.dstBuffer = output.data();
        param.width = 1920;
        param.height = 1080;
        param.inputChannel = param.chan = 1;
        param.inputNetWidth = param.inputNetHeight = param.outputNetWidth = param.outputNetHeight = 488;
        param.inOutRatio = 1.0f;
        param.modelPath = std::string(VARELO_SOURCE_DIR) + "/models/test/";
        param.modelName = "fixed_5ms.bin";
        param.inputTensorName = "input";
        param.outputTensorName = "output";
        // The size is computed from param, so the geometry fields above have to be set before this
        // call.
        corner.resize(static_cast<size_t>(PLQ::CornerBufferBytes(param)));
        param.dsTmpBuffer = corner.data();
        param.dsTmpBufferSize = static_cast<int32_t>(corner.size());
    }
    // Builds a fresh net for one frame, or returns null when initialisation fails. A net serves a
    // single frame here because running it uses up its regionList.
    std::unique_ptr<PLQ::NetWork> MakeNet() {
        auto net = std::make_unique<PLQ::NetWork>();
        uint32_t tasks = 1;
        if (net->InitVareloNets(&tasks, &param) != 0) {
            return nullptr;
        }
        return net;
    }
    std::vector<uint8_t> padded, output, corner;
    PLQ::NetInitParam param;
};

struct StageTimes {
    double run = 0, pre = 0, post = 0, total = 0;
    int patches = 0;
};

// Runs the stages back to back on the calling thread, always reusing patch record 0. The loop ends
// only because the stage calls drain regionList. The returned stage times are sums over the
// frame's patches.
StageTimes RunSequential(PLQ::NetWork& net) {
    StageTimes t;
    PLQ::NetPatchParam* patch = &net.netPatchParams[0];
    const auto start = Clock::now();
    while (!net.regionList.empty()) {
        // Neighbouring stages share a time stamp, so no time falls between them: b both ends the
        // pre-processing and starts the model run.
        auto a = Clock::now();
        net.PreProcessBatchRun(patch);
        auto b = Clock::now();
        net.mNpuHandle[0].RunModel(patch->srcNpuTensor, patch->dstNpuTensor);
        auto c = Clock::now();
        net.PostProcessPatch(patch);
        auto d = Clock::now();
        t.pre += Ms(b - a);
        t.run += Ms(c - b);
        t.post += Ms(d - c);
        ++t.patches;
    }
    t.total = Ms(Clock::now() - start);
    return t;
}

// Measured once per process, on the first call, and then shared by both benchmarks so that their
// ratios have the same base.
StageTimes& Reference() {
    static StageTimes ref = [] {
        Job job;
        StageTimes sum;
        const int frames = 5;
        for (int i = 0; i < frames; ++i) {
            auto net = job.MakeNet();
            StageTimes t = RunSequential(*net);
            // The run time stays a whole-frame sum, while pre and post are divided by the patch
            // count to give the cost of one patch. All are averaged over the 5 frames.
            sum.run += t.run / frames;
            sum.pre += t.pre / t.patches / frames;
            sum.post += t.post / t.patches / frames;
            sum.total += t.total / frames;
        }
        return sum;
    }();
    return ref;
}

void Report(benchmark::State& state, double frameMs) {
    const StageTimes& ref = Reference();
    // In an ideal overlap the model never waits, so only one pre- and one post-processing add to
    // the runs. With 15 runs of 5 ms and, say, 1 ms for each other stage, the target is 77 ms;
    // running in sequence takes 75 + 15 + 15 = 105 ms, a ratio of about 1.36.
    const double target = ref.run + ref.pre + ref.post;
    state.counters["run_ms"] = ref.run;
    state.counters["pre_ms"] = ref.pre;
    state.counters["post_ms"] = ref.post;
    state.counters["target_ms"] = target;
    state.counters["frame_ms"] = frameMs;
    state.counters["ratio"] = frameMs / target;
}

void BM_FramePipelined(benchmark::State& state) {
    Job job;
    double totalMs = 0;
    for (auto _ : state) {
        // Building the net stays outside the timed span, which starts after the null check.
        auto net = job.MakeNet();
        if (!net) {
            state.SkipWithError("InitVareloNets failed");
            return;
        }
        const auto start = Clock::now();
        if (net->RunVareloNets() != 0) {
            state.SkipWithError("RunVareloNets failed");
            return;
        }
        const double ms = Ms(Clock::now() - start);
        // Google Benchmark expects manual times in seconds.
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
    }
    // Called after the loop, so the reference frames it may trigger do not run between measured
    // ones.
    Report(state, totalMs / static_cast<double>(state.iterations()));
}

void BM_FrameSequential(benchmark::State& state) {
    Job job;
    double totalMs = 0;
    for (auto _ : state) {
        auto net = job.MakeNet();
        if (!net) {
            state.SkipWithError("InitVareloNets failed");
            return;
        }
        // Uses the total, which also covers the loop's own overhead between patches, rather than
        // the sum of the three stages.
        const double ms = RunSequential(*net).total;
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
    }
    Report(state, totalMs / static_cast<double>(state.iterations()));
}

// UseManualTime makes the reported time the one passed to SetIterationTime; without it, net
// construction would count too.
BENCHMARK(BM_FramePipelined)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FrameSequential)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Set before any net exists. The final 0 keeps a value already present in the environment, so
    // logging can be turned back on from outside.
    setenv("vendor.camera.plq.VareloAlgo.logi.disable", "1", 0);
    setenv("ANDROID_LOG_TAGS", "*:S", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
