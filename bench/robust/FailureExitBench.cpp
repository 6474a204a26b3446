// How long a frame whose pre-processing fails takes to come back: 1920 x 1080 gray (15 patches
// of 488 x 488) through the identity model, the third patch's input tensor missing, against the
// same frame when nothing fails. Anchor: the pipeline threads' one-second wait; a failure that
// left the post-processing thread to wait it out would take at least that.
// Counters: ms, one call of RunVareloNets; ratio_to_wait = ms / 1000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "NetJob.h"
#include "nn/NetWork.h"

namespace {

constexpr double kThreadWaitMs = 1000.0;

void RunFrame(benchmark::State& state, bool failThirdPatch) {
    setenv("ANDROID_LOG_TAGS", "*:S", 0);
    nntest::NetJob job(1920, 1080, 488);
    double totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PLQ::NetWork net;
        if (job.Init(net) != 0) {
            state.SkipWithError("InitVareloNets failed");
            break;
        }
        NNTensorHandle kept = net.netPatchParams[2].srcNpuTensor;
        if (failThirdPatch) {
            net.netPatchParams[2].srcNpuTensor = nullptr;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const uint32_t ret = net.RunVareloNets();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        net.netPatchParams[2].srcNpuTensor = kept;
        if ((ret == 0) == failThirdPatch) {
            state.SkipWithError("unexpected result");
        }
        state.ResumeTiming();
    }
    const double ms = state.iterations() > 0 ? totalMs / static_cast<double>(state.iterations()) : 0;
    state.counters["ms"] = ms;
    state.counters["ratio_to_wait"] = ms / kThreadWaitMs;
}

void BM_PreProcessingFailure(benchmark::State& state) {
    RunFrame(state, true);
}
void BM_WholeFrame(benchmark::State& state) {
    RunFrame(state, false);
}

BENCHMARK(BM_PreProcessingFailure)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
