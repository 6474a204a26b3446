// Pre- and post-processing of one 488 × 488 patch (1 and 3 channels, float and quantised)
// against memcpy of the patch's tensor: the input tensor the pre-processing fills, the
// network output tensor the post-processing turns into samples (float: 488² × chan × 4
// bytes; quantised: 488² bytes). That is the larger of the bytes each stage reads and writes,
// so a memcpy of it is the least traffic the stage could cost.
//
// Every stage case reports counters measured in the same process, the stage and the memcpy
// timed in alternating blocks (best block of each), so that a busy machine slows both alike:
//   stage_us     one call of the stage
//   memcpy_us    memcpy of the tensor bytes above
//   x_memcpy     stage_us / memcpy_us (the goal: at most 2)
//   x_f32_memcpy (quantised post-processing only) against memcpy of the patch's 488² values
//                as floats, the de-quantised patch the writer works from: what the patch
//                costs against a float network's.
//
// The post-processing patch is an interior one of a 1920 × 1080 frame (corner, both overlap
// bands and the plain copy). The quantised cases: quant 1 has the adapter's default
// parameters (scale 1/255, zero point 0), for which every in-range sample de-quantises and
// converts back to itself; quant 2 has scale 1/250 and zero point −3, which it does not.
// Level-I lines are switched off so that the loops are measured, not the log.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "nn/NetParamCheck.h"
#include "nn/PatchGeometry.h"
#include "nn/PatchKernels.h"
#include "nn/PatchPostProcess.h"
#include "nn/PatchPreProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kW = 1920, kH = 1080, kPatch = 488;

PLQ::NetPatchParam Record(int32_t chan, int32_t quant) {
    PLQ::NetPatchParam p;
    p.width = kW;
    p.height = kH;
    p.inputChannel = p.chan = chan;
    p.overrideW = p.overrideH = PLQ::kPatchOverride;
    p.patchWidth = p.patchHeight = kPatch;
    p.outputNetWidth = p.outputNetHeight = kPatch;
    p.inOutRatio = 1.0f;
    p.isQuant = quant != 0;
    p.quantScale = quant == 2 ? 1.0f / 250.0f : 1.0f / 255.0f;
    p.quantZeroPoint = quant == 2 ? -3 : 0;
    p.regions[0] = PLQ::PatchRegion{456, 912, 912 + kPatch, 456 + kPatch};  // interior
    return p;
}

std::vector<uint8_t> RandomBytes(size_t n) {
    std::mt19937 rng(3);
    std::vector<uint8_t> v(n);
    for (auto& x : v) {
        x = static_cast<uint8_t>(rng());
    }
    return v;
}

// Best time per call of `fn` in microseconds over `blocks` blocks of `calls` calls, each
// block after one untimed call that brings its data back into the caches.
template <typename Fn>
double BestBlockUs(Fn&& fn, int blocks, int calls) {
    double best = 1e30;
    for (int b = 0; b < blocks; ++b) {
        fn();
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) {
            fn();
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
        best = std::min(best, us);
    }
    return best;
}

// Memcpy of `bytes` between two buffers of their own.
struct Copy {
    explicit Copy(size_t bytes) : a(RandomBytes(bytes)), b(bytes) {}
    void operator()() {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    std::vector<uint8_t> a, b;
};

// The stage and the memcpy of `bytes` (and of `floatBytes` when not 0), alternating, best
// block of each; sets the counters.
template <typename Stage>
void CompareWithMemcpy(benchmark::State& state, Stage&& stage, size_t bytes, size_t floatBytes) {
    Copy copy(bytes), copyFloats(floatBytes);
    double stageUs = 1e30, memcpyUs = 1e30, floatsUs = 1e30;
    for (int round = 0; round < 8; ++round) {
        stageUs = std::min(stageUs, BestBlockUs(stage, 3, 20));
        memcpyUs = std::min(memcpyUs, BestBlockUs(copy, 3, 20));
        if (floatBytes > 0) {
            floatsUs = std::min(floatsUs, BestBlockUs(copyFloats, 3, 20));
        }
    }
    state.counters["stage_us"] = stageUs;
    state.counters["memcpy_us"] = memcpyUs;
    state.counters["x_memcpy"] = stageUs / memcpyUs;
    if (floatBytes > 0) {
        state.counters["x_f32_memcpy"] = stageUs / floatsUs;
    }
}

void BM_PreProcess(benchmark::State& state) {
    const int32_t chan = static_cast<int32_t>(state.range(0));
    const int32_t quant = static_cast<int32_t>(state.range(1));
    PLQ::NetPatchParam p = Record(chan, quant);
    std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(kW + 32) * (kH + 32) * chan);
    p.srcBuffer = src.data();
    std::vector<uint8_t> tensor(PLQ::InputPatchBytes(p));
    auto stage = [&] {
        PLQ::CropPatchInto(p, p.regions[0], tensor.data());
        benchmark::DoNotOptimize(tensor.data());
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        stage();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tensor.size()));
    CompareWithMemcpy(state, stage, tensor.size(), 0);
}

void BM_PostProcess(benchmark::State& state) {
    const int32_t chan = static_cast<int32_t>(state.range(0));
    const int32_t quant = static_cast<int32_t>(state.range(1));
    PLQ::NetPatchParam p = Record(chan, quant);
    std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * chan);
    std::vector<uint8_t> corner(32 * 32 * chan);
    std::vector<float> netResultF(kPatch * kPatch);
    std::vector<uint8_t> quantOut = RandomBytes(kPatch * kPatch);
    std::vector<float> floatOut(static_cast<size_t>(kPatch) * kPatch * chan);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (float& v : floatOut) {
        v = d(rng);
    }
    p.dstBuffer = out.data();
    p.dsTmpBuffer = corner.data();
    p.netResultF = netResultF.data();
    const void* network = p.isQuant ? static_cast<const void*>(quantOut.data()) : floatOut.data();
    auto stage = [&] {
        PLQ::WritePatchOutput(p, network, p.isQuant ? kW : 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    };
    for (auto _ : state) {
        stage();
    }
    const size_t tensorBytes = p.isQuant ? quantOut.size() : floatOut.size() * sizeof(float);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tensorBytes));
    CompareWithMemcpy(state, stage, tensorBytes, p.isQuant ? netResultF.size() * sizeof(float) : 0);
}

// The two row kernels the post-processing spends its time in, on one cache-resident row of
// `range(0)` elements.
void BM_FloatToU8Row(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> src(n, 0.5f);
    std::vector<uint8_t> dst(n);
    for (auto _ : state) {
        PLQ::FloatToU8Row(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_BlendFloatToU8Row(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<float> src(n, 0.5f);
    std::vector<uint8_t> dst(n, 100);
    for (auto _ : state) {
        PLQ::BlendFloatToU8Row(src.data(), dst.data(), n, 0.25f);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// memcpy of `range(0)` bytes.
void BM_Memcpy(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> a = RandomBytes(n), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// {channels, quantised: 0 float, 1 default parameters, 2 other parameters}
BENCHMARK(BM_PreProcess)->ArgNames({"chan", "quant"})->Args({1, 0})->Args({3, 0})->Args({1, 1})->Args({3, 1});
BENCHMARK(BM_PostProcess)
    ->ArgNames({"chan", "quant"})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({1, 1})
    ->Args({1, 2});
BENCHMARK(BM_FloatToU8Row)->Arg(4096);
BENCHMARK(BM_BlendFloatToU8Row)->Arg(4096);
// The tensor bytes above: 488² × 1, × 3, × 4 (one float channel), × 12 (three float channels).
BENCHMARK(BM_Memcpy)
    ->Arg(kPatch* kPatch)
    ->Arg(kPatch* kPatch * 3)
    ->Arg(kPatch* kPatch * 4)
    ->Arg(kPatch* kPatch * 12);

}  // namespace

int main(int argc, char** argv) {
    setenv("vendor.camera.plq.VareloAlgo.logi.disable", "1", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
