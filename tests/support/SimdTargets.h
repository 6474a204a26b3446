// Running SIMD kernels once per compiled Highway target, and one line at the end of the
// program naming the targets that ran, so a test log shows which kernels were checked
// (x86's AVX2 or AVX-512, or on arm64 NEON, SVE and SVE2).
#pragma once

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vtest {

class SimdTargetsRun : public ::testing::Environment {
  public:
    // The targets that ran, as a bit set of Highway's target bits.
    static int64_t& Ran() {
        static int64_t ran = 0;
        return ran;
    }
    void TearDown() override {
        std::string names;
        for (int64_t rest = Ran(); rest != 0; rest &= rest - 1) {
            names += std::string(names.empty() ? "" : " ") + hwy::TargetName(rest & -rest);
        }
        if (!names.empty()) {
            std::printf("Highway targets run: %s\n", names.c_str());
        }
    }
};

inline ::testing::Environment* const kSimdTargetsRun =
    ::testing::AddGlobalTestEnvironment(new SimdTargetsRun);

// Makes `target` the only one the dispatcher may choose (0: every supported one again).
inline void UseTarget(int64_t target) {
    hwy::SetSupportedTargetsForTest(target);
    SimdTargetsRun::Ran() |= target;
}

// Runs `body` once for every SIMD target this machine and build support, so that each
// compiled kernel is checked, not only the one the dispatcher prefers.
template <typename Body>
void ForEachTarget(Body body) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        UseTarget(target);
        SCOPED_TRACE(hwy::TargetName(target));
        body();
    }
    UseTarget(0);
}

}  // namespace vtest
