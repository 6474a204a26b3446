// The CPU colour conversions of a 1920 × 1080 frame: NV12 and NV21 to packed RGB, packed RGB
// back to NV21, and the 16-bit channel swap, each against the plain per-row references
// (the same frame loop over the _C kernels) and, where it has one, libyuv's conversion of
// the same layouts (BT.601 limited range in libyuv, so the bytes differ; the work is alike).
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "color/ColorConvert.h"
#include "color/ColorRows.h"

namespace {

// Measures frame conversions between semi-planar 4:2:0 and packed RGB, plus a 16-bit channel swap,
// on one thousand-line-class frame size fixed at compile time. Each benchmark fills its input from
// a seeded generator, allocates its output outside the timed loop, converts a whole frame per
// iteration and reports throughput through SetBytes. The reference variants walk the frame
// themselves and call row kernels, so their pointer arithmetic spells out the plane layout that
// the frame-level calls receive as one buffer. Benchmarks of the same direction count the same
// number of bytes, which makes their rates comparable.
constexpr int kW = 1920, kH = 1080;

// The seed is constant, so benchmarks that ask for the same size convert exactly the same bytes.
std::vector<uint8_t> Random(size_t n) {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& x : v) {
        x = static_cast<uint8_t>(rng());
    }
    return v;
}

// The conversions take char pointers. The constness of the vector picks the overload: inputs are
// declared const and come through here, outputs through the one below.
const char* C(const std::vector<uint8_t>& v) {
    return reinterpret_cast<const char*>(v.data());
}
char* C(std::vector<uint8_t>& v) {
    return reinterpret_cast<char*>(v.data());
}

// Callers pass the size of the RGB side in both directions, 1920 * 1080 * 3 = 6,220,800 bytes for
// 8-bit frames, so NV-to-RGB and RGB-to-NV rates share one scale.
void SetBytes(benchmark::State& state, size_t bytesPerFrame) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytesPerFrame));
}

void BM_NV12ToRGB(benchmark::State& state) {
    // The luma plane takes 2,073,600 bytes and the interleaved chroma half as many, 3,110,400
    // together. Multiplying by 3 before dividing by 2 matters, since 3 / 2 alone is 1 in integers.
    const auto nv = Random(static_cast<size_t>(kW) * kH * 3 / 2);
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (auto _ : state) {
        PLQ::ConvertNV12ToRGB(C(nv), C(rgb), kW, kH, kW);
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_NV21ToRGB(benchmark::State& state) {
    const auto nv = Random(static_cast<size_t>(kW) * kH * 3 / 2);
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (auto _ : state) {
        PLQ::ConvertNV21ToRGB(C(nv), C(rgb), kW, kH, kW);
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_NV12ToRGB_C(benchmark::State& state) {
    const auto nv = Random(static_cast<size_t>(kW) * kH * 3 / 2);
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    // Chroma starts directly after the kW * kH luma bytes, with no padding between the planes.
    const uint8_t* uv = nv.data() + kW * kH;
    for (auto _ : state) {
        // Two luma rows share one chroma row, hence the step of 2. It needs an even kH: the last
        // pass has y = 1078 and touches row 1079, the final one.
        for (int y = 0; y < kH; y += 2) {
            // For y = 2 this reads luma rows 2 and 3 with chroma row 1, at uv + 1920, and writes
            // RGB rows starting at bytes 11,520 and 17,280.
            PLQ::NVToRGBRowPair_C(nv.data() + y * kW, nv.data() + (y + 1) * kW, uv + (y / 2) * kW,
                                  rgb.data() + y * kW * 3, rgb.data() + (y + 1) * kW * 3, kW, false);
        }
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_LibyuvNV12ToRAW(benchmark::State& state) {
    const auto nv = Random(static_cast<size_t>(kW) * kH * 3 / 2);
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (auto _ : state) {
        // libyuv takes the planes separately, each with its stride in bytes. The chroma stride is
        // also kW, because a row holds 960 two-byte pairs. RAW is libyuv's name for R, G, B byte
        // order in memory.
        libyuv::NV12ToRAW(nv.data(), kW, nv.data() + kW * kH, kW, rgb.data(), kW * 3, kW, kH);
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_LibyuvNV21ToRAW(benchmark::State& state) {
    const auto nv = Random(static_cast<size_t>(kW) * kH * 3 / 2);
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (auto _ : state) {
        libyuv::NV21ToRAW(nv.data(), kW, nv.data() + kW * kH, kW, rgb.data(), kW * 3, kW, kH);
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_RGBToNV21(benchmark::State& state) {
    const auto rgb = Random(static_cast<size_t>(kW) * kH * 3);
    std::vector<uint8_t> nv(static_cast<size_t>(kW) * kH * 3 / 2);
    for (auto _ : state) {
        PLQ::ConvertRGBToNV21(C(rgb), C(nv), kW, kH, kW);
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_RGBToNV21_C(benchmark::State& state) {
    const auto rgb = Random(static_cast<size_t>(kW) * kH * 3);
    std::vector<uint8_t> nv(static_cast<size_t>(kW) * kH * 3 / 2);
    // The output has the same layout as the NV inputs above, so chroma rows are written from this
    // offset on, one for each pair of RGB rows.
    uint8_t* uv = nv.data() + kW * kH;
    for (auto _ : state) {
        for (int y = 0; y < kH; y += 2) {
            // The final argument is true for the NV21 output here, while the NV12 reference passes
            // false to its own kernel.
            PLQ::RGBToNVRowPair_C(rgb.data() + y * kW * 3, rgb.data() + (y + 1) * kW * 3, nv.data() + y * kW,
                                  nv.data() + (y + 1) * kW, uv + (y / 2) * kW, kW, true);
        }
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_LibyuvRAWToJNV21(benchmark::State& state) {
    const auto rgb = Random(static_cast<size_t>(kW) * kH * 3);
    std::vector<uint8_t> nv(static_cast<size_t>(kW) * kH * 3 / 2);
    for (auto _ : state) {
        libyuv::RAWToJNV21(rgb.data(), kW * 3, nv.data(), kW, nv.data() + kW * kH, kW, kW, kH);
        benchmark::ClobberMemory();
    }
    SetBytes(state, rgb.size());
}

void BM_ChangeBGR2RGBU16(benchmark::State& state) {
    // Three 16-bit samples make 6 bytes per pixel, 12,441,600 bytes for the frame.
    const auto src = Random(static_cast<size_t>(kW) * kH * 6);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        // The destination comes first here, unlike in the NV and RGB conversions above, which take
        // the source first.
        PLQ::ChangeBGR2RGBU16(C(dst), C(src), kW, kH, kW);
        benchmark::ClobberMemory();
    }
    SetBytes(state, dst.size());
}

void BM_ChangeBGR2RGBU16_C(benchmark::State& state) {
    const auto src = Random(static_cast<size_t>(kW) * kH * 6);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            // The casts come before the offsets, so y * kW * 3 counts 16-bit samples: row 1 starts
            // 5,760 samples, or 11,520 bytes, into the buffer.
            PLQ::SwapRGB16Row_C(reinterpret_cast<const uint16_t*>(src.data()) + y * kW * 3,
                                reinterpret_cast<uint16_t*>(dst.data()) + y * kW * 3, kW);
        }
        benchmark::ClobberMemory();
    }
    SetBytes(state, dst.size());
}

// The anchor of a conversion that libyuv does not have: memcpy of as many bytes as the
// conversion reads (and so writes), between buffers of the same sizes.
void BM_MemcpyRGB16Frame(benchmark::State& state) {
    const auto src = Random(static_cast<size_t>(kW) * kH * 6);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    SetBytes(state, dst.size());
}

}  // namespace

BENCHMARK(BM_NV12ToRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NV21ToRGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NV12ToRGB_C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvNV12ToRAW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvNV21ToRAW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBToNV21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBToNV21_C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvRAWToJNV21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeBGR2RGBU16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeBGR2RGBU16_C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRGB16Frame)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
