/*
 * Checks the two timing loggers, the conversion of nanoseconds to display units and the time tag.
 * Measured durations vary from run to run, so log lines and tags are matched by pattern, while the
 * conversion is tested with fixed numbers. The time switch is taken from the environment, and the
 * tests that depend on it skip themselves in the other setting, so covering both takes two runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "LogCapture.h"
#include "util/ScopedTimer.h"
#include "util/TimeTag.h"

namespace {

// Only presence counts here: even a value of "0" is treated as set.
bool TimeSwitchSet() {
    return std::getenv("vendor.camera.plq.VareloAlgo.time.enable") != nullptr;
}

TEST(ScopedTimer, LogsPaddedLabelAndMilliseconds) {
    if (TimeSwitchSet())
        GTEST_SKIP();
    vtest::LogCapture cap;
    PLQ::ScopedTimer timer("AlgoInterface", PLQ::TIMER_UNIT_MS);
    timer.Start("_AlgoInit_");
    timer.Stop();
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "PLQ.VareloAlgo.AlgoInterface.Timer");
    EXPECT_EQ(lines[0].priority, 4);
    // The label is padded to 40 columns: 10 characters of "_AlgoInit_" and 30 spaces.
    EXPECT_TRUE(std::regex_match(lines[0].text, std::regex(R"(\[Time\] _AlgoInit_ {30}: \d+ ms)")))
        << lines[0].text;
}

TEST(ScopedTimer, StartedButNotStoppedLogsNothing) {
    vtest::LogCapture cap;
    {
        // The inner scope destroys the timer before the count, which shows that the destructor
        // does not log either.
        PLQ::ScopedTimer timer("X", PLQ::TIMER_UNIT_MS);
        timer.Start("never stopped");
    }
    EXPECT_EQ(cap.Lines().size(), 0u);
}

// Run with the time switch set: no timer prints.
TEST(ScopedTimer, TimeSwitchSilencesTimers) {
    if (!TimeSwitchSet())
        GTEST_SKIP();
    vtest::LogCapture cap;
    PLQ::ScopedTimer timer("X", PLQ::TIMER_UNIT_MS);
    timer.Start("label");
    timer.Stop();
    EXPECT_FALSE(cap.Has("[Time]"));
}

TEST(ScopedTimer, UnitsTruncateTowardZero) {
    // Units run from 0 for seconds to 3 for nanoseconds. 2999999999 ns gives 2 s, not a rounded 3,
    // and -2500000 ns gives -2 ms where rounding down would give -3.
    struct Case {
        int64_t ns;
        int32_t unit;
        int64_t value;
        const char* suffix;
    } cases[] = {{2500000, 1, 2, "ms"},
                 {2999999999LL, 0, 2, "s"},
                 {1999, 2, 1, "us"},
                 {7, 3, 7, "ns"},
                 {-2500000, 1, -2, "ms"}};
    for (const auto& c : cases) {
        EXPECT_EQ(PLQ::ElapsedInUnit(c.ns, c.unit), c.value);
        EXPECT_STREQ(PLQ::UnitSuffix(c.unit), c.suffix);
    }
}

TEST(TimeTag, ShapeIsDateTimeAndSteadyNanos) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::string tag = PLQ::MakeTimeTag();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        tag, m,
        std::regex(
            R"(([1-9]\d{3})_([1-9]\d?)_([1-9]\d?)_(0|[1-9]\d?)_(0|[1-9]\d?)_(0|[1-9]\d?)_([1-9]\d*))")))
        << tag;
    // struct tm counts years from 1900 and months from 0. The time of day is checked for shape
    // only, since the second can change between the two clock reads.
    EXPECT_EQ(std::stoi(m[1]), local.tm_year + 1900);
    EXPECT_EQ(std::stoi(m[2]), local.tm_mon + 1);
    EXPECT_EQ(std::stoi(m[3]), local.tm_mday);
}

TEST(CostClock, LineShape) {
    vtest::LogCapture cap;
    PLQ::CostClock clock;
    VARELO_LOG_COST(clock, "VareloNetwork", "__NPU_RUN");
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // gtest puts the test code in a method called TestBody, which is the name the prefix shows.
    // The label is padded to 35 columns, 9 characters and 26 spaces, and the text ends with a
    // newline.
    EXPECT_TRUE(std::regex_match(
        lines[0].text,
        std::regex(
            R"(\[TestBody     , +\d+\] \[VARELOALGO_TIME\]===__NPU_RUN {26}=== cost: \d+\.\d{6} ms\n)")))
        << lines[0].text;
}

}  // namespace
