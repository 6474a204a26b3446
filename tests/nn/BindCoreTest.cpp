// Core binding of pipeline threads (run on a thread of their own, so that the test's own
// affinity stays as it was).
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "LogCapture.h"
#include "nn/BindCore.h"

namespace {

TEST(BindCore, MasksByMode) {
    const uint32_t expected[] = {0xFF, 0x80, 0xF8, 0x78, 0x07};
    for (int32_t mode = 0; mode < 5; ++mode) {
        EXPECT_EQ(PLQ::BindCoreMask(mode), expected[mode]) << "mode " << mode;
    }
    EXPECT_EQ(PLQ::BindCoreMask(5), 0u);
    EXPECT_EQ(PLQ::BindCoreMask(-1), 0u);
}

// A mode outside the table gives an empty mask, which the system refuses: logged, false.
TEST(BindCore, EmptyMaskFailsAndLogs) {
    vtest::LogCapture cap;
    bool bound = true;
    std::thread([&] { bound = PLQ::ThreadBindCore(9); }).join();
    EXPECT_FALSE(bound);
    EXPECT_EQ(cap.Count("syscall(__NR_sched_setaffinity, pid, sizeof(mask), &mask) failed,  error:-1", 6), 1u)
        << cap.Dump();
}

// Mode 0 keeps the thread on CPUs 0 to 7 (those of them the machine has).
TEST(BindCore, BindsTheCallingThreadOnly) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    bool anyLow = false;
    for (int cpu = 0; cpu < 8; ++cpu) {
        anyLow = anyLow || CPU_ISSET(cpu, &before);
    }
    if (!anyLow) {
        GTEST_SKIP() << "this process may not run on CPUs 0 to 7";
    }
    bool bound = false;
    cpu_set_t inside;
    CPU_ZERO(&inside);
    std::thread([&] {
        bound = PLQ::ThreadBindCore(0);
        sched_getaffinity(0, sizeof(inside), &inside);
    }).join();
    ASSERT_TRUE(bound);
    for (int cpu = 8; cpu < CPU_SETSIZE; ++cpu) {
        EXPECT_FALSE(CPU_ISSET(cpu, &inside)) << "cpu " << cpu;
    }
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

}  // namespace
