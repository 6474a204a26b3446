// The OpenCL colour conversions of a 1920 × 1080 frame in the process's compute session (PoCL
// here), over camera-host buffers so that the kernels work on the frames themselves, beside
// the CPU conversions of the same frames. Each GPU call includes what the plug-in pays per
// frame: taking the OpenCL objects, the kernel launch, the wait and the cache maintenance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "CameraHost.h"
#include "color/ColorConvert.h"
#include "color/GpuColorConvert.h"
#include "image/ComputeSession.h"
#include "image/IMMAllocator.h"
#include "image/Mat.h"
#include "image/MySession.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int32_t kLocal[2] = {128, 4};
constexpr PLQ::MatType kNV12 = 0x0000;  // one-byte samples, 4:2:0 layout
constexpr PLQ::MatType kRGB = 0x0003;   // one-byte samples, three channels

// The session the RGB plug-in builds, with the program of the source tree; once per process.
bool SessionReady() {
    static const bool ready = [] {
        if (!PLQ::GetAllocator(PLQ::MM_POOL)
                 ->RegisterAllocator(const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor()))) {
            return false;
        }
        PLQ::MySession s;
        s.name = "VareloAlgo";
        s.value1 = 7;
        s.value2 = 4;
        s.value3 = 2;
        s.clProgramPath = std::string(VARELO_SOURCE_DIR) + "/cl/deblur.cl";
        s.flag0 = 1;
        return s.Build();
    }();
    return ready;
}

// A camera-host buffer of random bytes, freed with the benchmark.
struct CameraBuffer {
    explicit CameraBuffer(size_t n) : bytes(n) {
        data = static_cast<uint8_t*>(CameraHostAllocBuffer(static_cast<uint32_t>(n), "bench"));
        std::mt19937 rng(1);
        for (size_t i = 0; data != nullptr && i < n; ++i) {
            data[i] = static_cast<uint8_t>(rng());
        }
    }
    ~CameraBuffer() {
        if (data != nullptr) {
            CameraHostFreeBuffer(data);
        }
    }
    CameraBuffer(const CameraBuffer&) = delete;
    CameraBuffer& operator=(const CameraBuffer&) = delete;
    size_t bytes;
    uint8_t* data;
};

void BM_GpuNV12ToRGB(benchmark::State& state) {
    CameraBuffer nv(static_cast<size_t>(kW) * kH * 3 / 2), rgb(static_cast<size_t>(kW) * kH * 3);
    if (!SessionReady() || nv.data == nullptr || rgb.data == nullptr) {
        state.SkipWithError("no OpenCL session or camera buffer");
        return;
    }
    PLQ::Mat src(nv.data, 3, kW, kH, kW, kNV12);
    PLQ::Mat dst(rgb.data, 3, kW, kH, kW, kRGB);
    for (auto _ : state) {
        if (PLQ::ConvertNV12ToRGBGPUMat(&src, &dst, kW, kH, kW, kLocal) != 0) {
            state.SkipWithError("ConvertNV12ToRGBGPUMat failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.bytes));
}

void BM_GpuRGBToNV12(benchmark::State& state) {
    CameraBuffer rgb(static_cast<size_t>(kW) * kH * 3), nv(static_cast<size_t>(kW) * kH * 3 / 2);
    if (!SessionReady() || nv.data == nullptr || rgb.data == nullptr) {
        state.SkipWithError("no OpenCL session or camera buffer");
        return;
    }
    PLQ::Mat src(rgb.data, 3, kW, kH, kW, kRGB);
    PLQ::Mat dst(nv.data, 3, kW, kH, kW, kNV12);
    for (auto _ : state) {
        if (PLQ::RgbToNV12_stridewidthGPUMAT(&src, &dst, kW, kH, kW) != 0) {
            state.SkipWithError("RgbToNV12_stridewidthGPUMAT failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.bytes));
}

// The CPU conversions over the same camera buffers.
void BM_CpuNV12ToRGB(benchmark::State& state) {
    CameraBuffer nv(static_cast<size_t>(kW) * kH * 3 / 2), rgb(static_cast<size_t>(kW) * kH * 3);
    for (auto _ : state) {
        PLQ::ConvertNV12ToRGB(reinterpret_cast<const char*>(nv.data), reinterpret_cast<char*>(rgb.data), kW,
                              kH, kW);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.bytes));
}

void BM_CpuRGBToNV12(benchmark::State& state) {
    CameraBuffer rgb(static_cast<size_t>(kW) * kH * 3), nv(static_cast<size_t>(kW) * kH * 3 / 2);
    for (auto _ : state) {
        PLQ::ConvertRGBToNV12(reinterpret_cast<const char*>(rgb.data), reinterpret_cast<char*>(nv.data), kW,
                              kH, kW);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgb.bytes));
}

}  // namespace

BENCHMARK(BM_GpuNV12ToRGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuNV12ToRGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuRGBToNV12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuRGBToNV12)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
