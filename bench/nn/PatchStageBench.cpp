// Pre- and post-processing of one 488 × 488 patch (1 and 3 channels, float and quantised)
// against memcpy of the same bytes: the tensor the pre-processing fills, the network output
// the post-processing reads. The post-processing patch is an interior one of a 1920 × 1080
// frame (corner, both overlap bands and the plain copy). Level-I lines are switched off so
// that the loops are measured, not the log.
#include <benchmark/benchmark.h>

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

constexpr int32_t kW = 1920, kH = 1080, kPatch = 488;

PLQ::NetPatchParam Record(int32_t chan, bool quant) {
    PLQ::NetPatchParam p;
    p.width = kW;
    p.height = kH;
    p.inputChannel = p.chan = chan;
    p.overrideW = p.overrideH = PLQ::kPatchOverride;
    p.patchWidth = p.patchHeight = kPatch;
    p.outputNetWidth = p.outputNetHeight = kPatch;
    p.inOutRatio = 1.0f;
    p.isQuant = quant;
    p.quantScale = 1.0f / 255.0f;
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

void BM_PreProcess(benchmark::State& state) {
    const int32_t chan = static_cast<int32_t>(state.range(0));
    const bool quant = state.range(1) != 0;
    PLQ::NetPatchParam p = Record(chan, quant);
    std::vector<uint8_t> src = RandomBytes(static_cast<size_t>(kW + 32) * (kH + 32) * chan);
    p.srcBuffer = src.data();
    std::vector<uint8_t> tensor(PLQ::InputPatchBytes(p));
    for (auto _ : state) {
        PLQ::CropPatchInto(p, p.regions[0], tensor.data());
        benchmark::DoNotOptimize(tensor.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tensor.size()));
}

void BM_PostProcess(benchmark::State& state) {
    const int32_t chan = static_cast<int32_t>(state.range(0));
    const bool quant = state.range(1) != 0;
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
    const void* network = quant ? static_cast<const void*>(quantOut.data()) : floatOut.data();
    for (auto _ : state) {
        PLQ::WritePatchOutput(p, network, quant ? kW : 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const size_t read = quant ? quantOut.size() : floatOut.size() * sizeof(float);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(read));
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

// {channels, quantised}
BENCHMARK(BM_PreProcess)->ArgNames({"chan", "quant"})->Args({1, 0})->Args({3, 0})->Args({1, 1})->Args({3, 1});
BENCHMARK(BM_PostProcess)->ArgNames({"chan", "quant"})->Args({1, 0})->Args({3, 0})->Args({1, 1});
BENCHMARK(BM_FloatToU8Row)->Arg(4096);
BENCHMARK(BM_BlendFloatToU8Row)->Arg(4096);
// The bytes above: 488² × 1, × 3, × 4 (one float channel), × 12 (three float channels).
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
