// Soak: 1000 frames per algorithm on one handle, and 4 handles on 4 threads x 250 frames, with
// resident memory and open file descriptors read after a warm-up and at the end, and every
// output checked against what the test model gives. Large frames: 4000 x 3000 against
// 1920 x 1080 through each algorithm, time and peak memory per patch.
// Run with the OpenCL program named: vendor.camera.plq.VareloAlgo.clprogram=<repo>/cl/deblur.cl
// The memory figures of a frame size are only its own in a process of their own:
// --benchmark_filter='FramePerPatch/1/4000/3000/'.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraHost.h"
#include "LumaPluginTestUtil.h"
#include "RgbSRTestUtil.h"
#include "VareloAlgoInterface.h"

namespace {

const std::string kTestModels = std::string(VARELO_SOURCE_DIR) + "/models/test/";
constexpr int kPatch = 488;

// Resident and peak resident memory of the process, in KiB.
long StatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key));
        }
    }
    return -1;
}

int OpenFds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n - 3;  // ".", ".." and the directory's own descriptor
}

// Resets the peak resident size to the current one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Settings for the host's 488 x 488 patches with the test models, in `dir`.
void WriteSettings(const std::string& dir) {
    vtest::Settings s = vtest::TextSettings();
    vtest::SetItem(s, "ModelPath", kTestModels);
    vtest::SetItem(s, "ModelName", "identity_1ch_fp.bin");
    vtest::WriteSettings(dir, s);
    vtest::RgbSettings r = vtest::SmallPatchSettings();
    for (const char* key : {"NetInputH", "NetInputW"}) {
        r.Set(key, std::to_string(kPatch));
    }
    for (const char* key : {"NetOutputH", "NetOutputW"}) {
        r.Set(key, std::to_string(2 * kPatch));
    }
    r.Set("ModelPath", kTestModels);
    for (const char* group : {"TeleQuad", "TeleRemosaic"}) {
        r.Set("FloatModeName", "upscale2x_rgb_fp.bin", group);
    }
    vtest::WriteSettings(dir, r);
}

const std::string& SettingsDir() {
    static vtest::TempDir* dir = [] {
        auto* d = new vtest::TempDir();
        WriteSettings(d->Path());
        return d;
    }();
    static const std::string path = dir->Path();
    return path;
}

// Patches of one side: the first at 0, then every kPatch - 32 until the padded side is covered.
int PatchesAlong(int side) {
    const int padded = side + 32;
    return padded <= kPatch ? 1 : 1 + static_cast<int>(std::ceil((padded - kPatch) / double(kPatch - 32)));
}

// One handle and one frame pair of an algorithm; Run processes a frame and checks it.
class Job {
  public:
    Job(uint8_t type, uint32_t width, uint32_t height) : type_(type) {
        AlgoInitParam init{};
        init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
        init.configPath = SettingsDir().c_str();
        init.algoType = type;
        ok_ = AlgoInit(&handle_, &init, sizeof(init)) == 0;
        if (type == ALGO_TYPE_RGB_SR) {
            rgbIn_ = std::make_unique<vtest::RgbSRFrame>(width, height, width, IMG_FORMAT_NV21);
            rgbOut_ = std::make_unique<vtest::RgbSRFrame>(2 * width, 2 * height, 2 * width, IMG_FORMAT_NV21);
            rgbIn_->FillInGamut(width);
        } else {
            in_ = std::make_unique<vtest::CameraFrame>(width, height, width, IMG_FORMAT_NV12);
            out_ = std::make_unique<vtest::CameraFrame>(width, height, width, IMG_FORMAT_NV12);
            in_->FillRandom(width);
        }
    }
    ~Job() {
        if (handle_ != nullptr) {
            AlgoDeinit(&handle_);
        }
    }
    bool ok() const { return ok_; }

    // Processes one frame; with `check`, false unless it came back 0 and correct.
    bool Run(int32_t frameNum, bool check) {
        AlgoProcessParm p = type_ == ALGO_TYPE_RGB_SR
                                ? vtest::ProcessParam(*rgbIn_, *rgbOut_, TELE_MODE_REMOSAIC, frameNum)
                                : vtest::ProcessParam(*in_, *out_, frameNum);
        if (check) {
            (type_ == ALGO_TYPE_RGB_SR ? static_cast<vtest::CameraHostFrame&>(*rgbOut_)
                                       : static_cast<vtest::CameraHostFrame&>(*out_))
                .Fill(vtest::kUnwrittenByte);
        }
        if (AlgoProcess(handle_, &p, sizeof(p)) != 0) {
            return false;
        }
        return !check || Correct();
    }

  private:
    // The identity (luma within 1, chroma equal) or the 2x nearest-neighbour upscale (within 2).
    bool Correct() const {
        if (type_ == ALGO_TYPE_RGB_SR) {
            const uint32_t w = rgbOut_->img.width, h = rgbOut_->img.height,
                           inStride = rgbIn_->img.strideWidth;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const int a = rgbIn_->Data()[(y / 2) * inStride + x / 2], b = rgbOut_->Data()[y * w + x];
                    if (a - b > 2 || b - a > 2) {
                        return false;
                    }
                }
            }
            return true;
        }
        const size_t luma = in_->LumaBytes();
        for (size_t i = 0; i < luma; ++i) {
            const int a = in_->Data()[i], b = out_->Data()[i];
            if (a - b > 1 || b - a > 1) {
                return false;
            }
        }
        return std::memcmp(in_->Data() + luma, out_->Data() + luma, luma / 2) == 0;
    }

    uint8_t type_;
    void* handle_ = nullptr;
    bool ok_ = false;
    std::unique_ptr<vtest::CameraFrame> in_, out_;
    std::unique_ptr<vtest::RgbSRFrame> rgbIn_, rgbOut_;
};

constexpr int kWarmup = 50;

// 1000 frames on one handle: RSS and open descriptors after the warm-up and at the end.
void BM_SoakOneHandle(benchmark::State& state) {
    const auto type = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        Job job(type, 640, 480);
        if (!job.ok()) {
            state.SkipWithError("AlgoInit failed");
            return;
        }
        long rssWarm = 0;
        int fdsWarm = 0, wrong = 0;
        for (int f = 1; f <= 1000; ++f) {
            wrong += !job.Run(f, true);
            if (f == kWarmup) {
                rssWarm = StatusKb("VmRSS:");
                fdsWarm = OpenFds();
            }
        }
        state.counters["rss_after_warmup_kb"] = static_cast<double>(rssWarm);
        state.counters["rss_growth_kb"] = static_cast<double>(StatusKb("VmRSS:") - rssWarm);
        state.counters["fd_growth"] = OpenFds() - fdsWarm;
        state.counters["wrong_frames"] = wrong;
    }
}
BENCHMARK(BM_SoakOneHandle)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

// 4 handles of an algorithm on 4 threads, 250 frames each.
void BM_SoakFourThreads(benchmark::State& state) {
    const auto type = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<Job>> jobs;
        for (int t = 0; t < 4; ++t) {
            jobs.push_back(std::make_unique<Job>(type, 640, 480));
        }
        std::atomic<int> wrong{0}, warmedUp{0};
        long rssWarm = 0;
        int fdsWarm = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int f = 1; f <= 250; ++f) {
                    wrong += !jobs[t]->Run(f, true);
                    if (f == kWarmup / 4 && ++warmedUp == 4) {
                        rssWarm = StatusKb("VmRSS:");
                        fdsWarm = OpenFds();
                    }
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        state.counters["rss_after_warmup_kb"] = static_cast<double>(rssWarm);
        state.counters["rss_growth_kb"] = static_cast<double>(StatusKb("VmRSS:") - rssWarm);
        state.counters["fd_growth"] = OpenFds() - fdsWarm;
        state.counters["wrong_frames"] = wrong.load();
    }
}
BENCHMARK(BM_SoakFourThreads)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One frame of width x height: wall time per patch, and memory per patch (the first frame's
// peak above the resident size before its handle, and the steady frames' peak above theirs;
// the frames include the input and output frames, which grow with the image too).
void BM_FramePerPatch(benchmark::State& state) {
    const auto type = static_cast<uint8_t>(state.range(0));
    const auto width = static_cast<uint32_t>(state.range(1));
    const auto height = static_cast<uint32_t>(state.range(2));
    // The first frame of a new handle maps the camera pools and work buffers: its peak above
    // the resident size before the handle is what a frame of this size costs in memory.
    const long rssBefore = StatusKb("VmRSS:");
    ResetPeak();
    Job job(type, width, height);
    if (!job.ok() || !job.Run(0, true)) {
        state.SkipWithError("first frame failed or wrong");
        return;
    }
    const long firstPeak = StatusKb("VmHWM:") - rssBefore;
    const int patches = PatchesAlong(static_cast<int>(width)) * PatchesAlong(static_cast<int>(height));
    long peak = 0;
    double frameMs = 0;
    int32_t frame = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!job.Run(frame++, false)) {
            state.SkipWithError("frame failed");
            return;
        }
        frameMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        peak = std::max(peak, StatusKb("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["patches"] = patches;
    state.counters["ms_per_patch"] = frameMs / static_cast<double>(state.iterations()) / patches;
    state.counters["steady_peak_kb_per_patch"] = static_cast<double>(peak) / patches;
    state.counters["first_frame_kb_per_patch"] = static_cast<double>(firstPeak) / patches;
}
BENCHMARK(BM_FramePerPatch)
    ->ArgsProduct({{1, 2, 3}, {1920}, {1080}})
    ->ArgsProduct({{1, 2, 3}, {4000}, {3000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
