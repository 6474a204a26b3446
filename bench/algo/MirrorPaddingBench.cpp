// Mirror padding of a 1920 × 1080 frame with the usual 16-pixel borders, against OpenCV's
// copyMakeBorder with BORDER_REFLECT (the same reflection, single thread) and against a
// plain memcpy of the padded bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <random>
#include <vector>

#include "algo/MirrorPadding.h"
#include "algo/MirrorPaddingRef.h"

namespace {

// Times four ways of producing one padded frame: the library call, its plain reference, OpenCV and
// a bare memcpy. A Layout value selects a Frame, whose channel count and sample size determine the
// buffer sizes. Buffers are allocated and filled before the timed loop, and throughput is counted
// in padded bytes, so the four rates for one layout compare directly. The registrations pair each
// function with the layouts, and main limits OpenCV to one thread before anything runs.
constexpr int32_t kW = 1920, kH = 1080, kBorder = 16, kOverride = 32;
// kOverride is the total added per dimension, both sides together: 1920 + 32 = 1952 columns and
// 1080 + 32 = 1112 rows.
constexpr int32_t kPadW = kW + kOverride, kPadH = kH + kOverride;

// The fixed seed makes the data repeatable, so Library, Reference and OpenCV pad identical frames.
template <typename T>
std::vector<T> Random(size_t n) {
    std::mt19937 rng(1);
    std::vector<T> v(n);
    for (auto& x : v) {
        x = static_cast<T>(rng());
    }
    return v;
}

enum class Layout { kY, kRgb8, kRgb16 };

struct Frame {
    int channels;
    size_t sampleBytes;
    // The cast comes first so that the whole product is computed in size_t. For kRgb16 it is 1920
    // * 1080 * 3 * 2 = 12,441,600 bytes.
    size_t SrcBytes() const { return static_cast<size_t>(kW) * kH * channels * sampleBytes; }
    size_t PadBytes() const { return static_cast<size_t>(kPadW) * kPadH * channels * sampleBytes; }
    int CvType() const { return sampleBytes == 1 ? CV_8UC(channels) : CV_16UC(channels); }
};

Frame FrameOf(Layout l) {
    switch (l) {
        case Layout::kY:
            return {1, 1};
        case Layout::kRgb8:
            return {3, 1};
        // kRgb16 lands here, and so would a newly added layout until it gets a case of its own.
        default:
            return {3, 2};
    }
}

void Library(benchmark::State& state, Layout l) {
    const Frame f = FrameOf(l);
    auto src = Random<uint8_t>(f.SrcBytes());
    std::vector<uint8_t> dst(f.PadBytes());
    for (auto _ : state) {
        int32_t ret = 0;
        if (l == Layout::kY) {
            ret = PLQ::MirrorPaddingY(dst.data(), src.data(), kW, kH, kW, kBorder, kBorder, kOverride,
                                      kOverride, 1);
        } else if (l == Layout::kRgb8) {
            ret = PLQ::MirrorPadding(dst.data(), src.data(), kW, kH, kBorder, kBorder, kOverride, kOverride);
        } else {
            // The byte vectors were sized with sampleBytes = 2, so the casts only change the
            // element type; the width and height stay in pixels.
            ret = PLQ::MirrorPadding(reinterpret_cast<uint16_t*>(dst.data()),
                                     reinterpret_cast<const uint16_t*>(src.data()), kW, kH, kBorder, kBorder,
                                     kOverride, kOverride);
        }
        benchmark::DoNotOptimize(ret);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.PadBytes()));
}

void Reference(benchmark::State& state, Layout l) {
    const Frame f = FrameOf(l);
    auto src = Random<uint8_t>(f.SrcBytes());
    std::vector<uint8_t> dst(f.PadBytes());
    for (auto _ : state) {
        if (l == Layout::kY) {
            PLQ::MirrorPaddingY_C(dst.data(), src.data(), kW, kH, kW, kBorder, kBorder, kOverride, kOverride);
        } else if (l == Layout::kRgb8) {
            PLQ::MirrorPadding_C(dst.data(), src.data(), kW, kH, kBorder, kBorder, kOverride, kOverride);
        } else {
            PLQ::MirrorPadding_C(reinterpret_cast<uint16_t*>(dst.data()),
                                 reinterpret_cast<const uint16_t*>(src.data()), kW, kH, kBorder, kBorder,
                                 kOverride, kOverride);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.PadBytes()));
}

void OpenCV(benchmark::State& state, Layout l) {
    const Frame f = FrameOf(l);
    auto bytes = Random<uint8_t>(f.SrcBytes());
    // This header wraps the vector without copying it, so bytes has to outlive src.
    const cv::Mat src(kH, kW, f.CvType(), bytes.data());
    // Allocated at the final size and type, so copyMakeBorder finds a fitting destination and does
    // not allocate inside the timed loop.
    cv::Mat dst(kPadH, kPadW, f.CvType());
    for (auto _ : state) {
        // OpenCV wants each side separately, so the right and bottom borders are what the total
        // leaves: 32 - 16 = 16.
        cv::copyMakeBorder(src, dst, kBorder, kOverride - kBorder, kBorder, kOverride - kBorder,
                           cv::BORDER_REFLECT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.PadBytes()));
}

void Memcpy(benchmark::State& state, Layout l) {
    const Frame f = FrameOf(l);
    // The source has the padded size here, not the frame size, because the copy reads as many
    // bytes as it writes.
    auto src = Random<uint8_t>(f.PadBytes());
    std::vector<uint8_t> dst(f.PadBytes());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), f.PadBytes());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.PadBytes()));
}

BENCHMARK_CAPTURE(Library, MirrorPaddingY, Layout::kY);
BENCHMARK_CAPTURE(OpenCV, MirrorPaddingY, Layout::kY);
BENCHMARK_CAPTURE(Memcpy, MirrorPaddingY, Layout::kY);
BENCHMARK_CAPTURE(Reference, MirrorPaddingY, Layout::kY);
BENCHMARK_CAPTURE(Library, MirrorPadding8, Layout::kRgb8);
BENCHMARK_CAPTURE(OpenCV, MirrorPadding8, Layout::kRgb8);
BENCHMARK_CAPTURE(Memcpy, MirrorPadding8, Layout::kRgb8);
BENCHMARK_CAPTURE(Reference, MirrorPadding8, Layout::kRgb8);
BENCHMARK_CAPTURE(Library, MirrorPadding16, Layout::kRgb16);
BENCHMARK_CAPTURE(OpenCV, MirrorPadding16, Layout::kRgb16);
BENCHMARK_CAPTURE(Memcpy, MirrorPadding16, Layout::kRgb16);
BENCHMARK_CAPTURE(Reference, MirrorPadding16, Layout::kRgb16);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is a mistyped option
    // and ends the run before any measurement.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
