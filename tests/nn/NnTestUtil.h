// Helpers of the tiling-engine tests: records filled by hand, random data, thread counts.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SimdTargets.h"
#include "nn/NetPatchParam.h"
#include "nn/PatchGeometry.h"

namespace nntest {

inline std::string TestModelDir() {
    return std::string(VARELO_SOURCE_DIR) + "/models/test/";
}

// Threads of this process right now.
inline int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                ++n;
            }
        }
        closedir(d);
    }
    return n;
}

// The thread count once it is down to `expected` or below (a thread of the process that was
// there before may end meanwhile), or after two seconds whatever it is then. A joined thread
// may stay listed for a moment (under qemu it does), so a count read right after a join can
// be one too high.
inline int ThreadCountSettled(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = ThreadCount();
    while (n > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = ThreadCount();
    }
    return n;
}

// A record as InitNetPatchParam fills it, without tensors or buffers.
inline PLQ::NetPatchParam MakeRecord(int32_t width, int32_t height, int32_t patch, float ratio, int32_t chan,
                                     bool is16Bit, bool quant) {
    PLQ::NetPatchParam p;
    p.width = width;
    p.height = height;
    p.inputChannel = chan;
    p.chan = chan;
    p.overrideW = PLQ::kPatchOverride;
    p.overrideH = PLQ::kPatchOverride;
    p.patchWidth = patch;
    p.patchHeight = patch;
    p.outputNetWidth = PLQ::ScaleTrunc(ratio, patch);
    p.outputNetHeight = PLQ::ScaleTrunc(ratio, patch);
    p.inOutRatio = ratio;
    p.is16Bit = is16Bit;
    p.isQuant = quant;
    return p;
}

// Network-like floats: mostly in [0, 1], some outside, a few NaN and infinities.
inline void FillNetworkValues(std::vector<float>& v, std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-0.15f, 1.15f);
    std::uniform_int_distribution<int> special(0, 499);
    for (float& x : v) {
        switch (special(rng)) {
            case 0:
                x = std::numeric_limits<float>::quiet_NaN();
                break;
            case 1:
                x = std::numeric_limits<float>::infinity();
                break;
            case 2:
                x = -std::numeric_limits<float>::infinity();
                break;
            default:
                x = value(rng);
        }
    }
}

using vtest::ForEachTarget;

template <typename T>
void FillRandom(std::vector<T>& v, std::mt19937& rng, uint32_t maxValue) {
    std::uniform_int_distribution<uint32_t> d(0, maxValue);
    for (T& x : v) {
        x = static_cast<T>(d(rng));
    }
}

}  // namespace nntest
