// The network cache (the camera library loads its model for every frame), managers used
// from several threads at once, and the adapter's OpenCV thread count.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <opencv2/core.hpp>
#include <thread>

#include "AdapterTestUtil.h"

namespace {

using nntest::Counts;
using nntest::Manager;
using nntest::ReadModel;
using nntest::Tensor;

TEST(AdapterCache, ReloadOfTheSameBytesSkipsParsing) {
    NNAdapterTestClearCache();
    const std::vector<uint8_t> bytes = ReadModel("test/upscale2x_conv.bin");
    const std::vector<uint8_t> copy = bytes;  // same content at another address
    const NNAdapterTestCounts c0 = Counts();
    {
        Manager m;
        ASSERT_EQ(0, m.Load(bytes));
        EXPECT_EQ(c0.cacheMisses + 1, Counts().cacheMisses);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(0, m.Load(frame % 2 ? copy : bytes));
        }
        EXPECT_EQ(c0.cacheMisses + 1, Counts().cacheMisses);
        EXPECT_EQ(c0.cacheHits + 3, Counts().cacheHits);
    }
    // A new manager for the next frame still finds it.
    Manager next;
    ASSERT_EQ(0, next.Load(copy));
    EXPECT_EQ(c0.cacheHits + 4, Counts().cacheHits);

    // A model differing in one byte is another model.
    std::vector<uint8_t> other = ReadModel("test/identity_1ch_fp.bin");
    ASSERT_EQ(0, next.Load(other));
    EXPECT_EQ(c0.cacheMisses + 2, Counts().cacheMisses);

    NNAdapterTestClearCache();
    ASSERT_EQ(0, next.Load(bytes));
    EXPECT_EQ(c0.cacheMisses + 3, Counts().cacheMisses);
}

// Two managers holding the same cached model run at the same time on different data;
// each must get its own results (a shared cv::dnn::Net would mix them up or crash).
TEST(AdapterCache, ManagersOfOneModelRunConcurrently) {
    const std::vector<uint8_t> bytes = ReadModel("test/identity_3ch_fp.bin");
    constexpr int kThreads = 3;
    constexpr int kRuns = 20;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Manager m;
            if (m.Load(bytes) != 0) {
                failures[t] = -1;
                return;
            }
            // Different sizes per thread also make every run reshape its own network.
            Tensor in(m, 3, 20 + t, 30 - t, NN_DATA_TYPE_FLOAT32, "input");
            Tensor out(m, 3, 20 + t, 30 - t, NN_DATA_TYPE_FLOAT32, "output");
            for (int r = 0; r < kRuns; ++r) {
                for (size_t i = 0; i < in.count(); ++i) {
                    in.f()[i] = float(t * 100000 + r * 1000) + float(i % 997);
                }
                if (m.Run(in.get(), out.get()) != 0) {
                    ++failures[t];
                    continue;
                }
                for (size_t i = 0; i < in.count(); ++i) {
                    if (out.f()[i] != in.f()[i]) {
                        ++failures[t];
                        break;
                    }
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(0, failures[t]) << "thread " << t;
    }
}

TEST(AdapterThreads, OpenCvThreadCountIsTheAdapters) {
    Manager m;  // the first manager applies the setting
    ASSERT_NE(nullptr, m.get());
    const char* env = std::getenv("VARELO_NN_THREADS");
    if (env != nullptr) {
        EXPECT_EQ(std::atoi(env), cv::getNumThreads());
    } else {
#if defined(__SANITIZE_THREAD__)
        EXPECT_EQ(1, cv::getNumThreads());
#else
        // The CPUs the process may run on, not every CPU of the machine.
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(0, sched_getaffinity(0, sizeof(set), &set));
        EXPECT_EQ(std::min(64, CPU_COUNT(&set)), cv::getNumThreads());
#endif
    }
}

}  // namespace
