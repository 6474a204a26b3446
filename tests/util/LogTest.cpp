/*
 * Checks the text, tag and priority of captured log lines, and the switches that decide whether
 * debug and info lines are produced. The switches are settled at first use within a process, so
 * the default and the switched behaviour need separate runs of the test program;
 * VARELO_EXPECT_SWITCHED selects which of the two tests runs and which skips itself. GetProperty
 * is tested directly, since it reads its value anew on each call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "LogCapture.h"
#include "util/DebugSwitches.h"
#include "util/Log.h"

namespace {

// A pointer that must never be dereferenced: a line that is formatted with it crashes.
const char* const kPoison = reinterpret_cast<const char*>(16);

// The function name fills exactly 13 columns: "Init" gets nine spaces, and
// "CheckProcessParamLonger" is cut to "CheckProcessP". The line number is padded to three columns
// after a space, and a longer one such as 1234 is kept whole.
TEST(Log, PrefixCutsAndPadsFunctionNames) {
    vtest::LogCapture cap;
    PLQ::LogWarning("Unit", VLOG_PREFIX "short", "Init", 7);
    PLQ::LogWarning("Unit", VLOG_PREFIX "long", "CheckProcessParamLonger", 1234);
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[Init         ,   7] short");
    EXPECT_EQ(lines[1].text, "[CheckProcessP, 1234] long");
    EXPECT_EQ(lines[0].tag, "PLQ.VareloAlgo.Unit");
    EXPECT_EQ(lines[0].priority, 5);
}

TEST(Log, LevelsMapToAndroidPriorities) {
    vtest::LogCapture cap;
    PLQ::LogWarning("T", "w");
    PLQ::LogError("T", "e");
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, 5);
    EXPECT_EQ(lines[1].priority, 6);
    EXPECT_EQ(PLQ::LogPriorityOf(PLQ::LOG_LEVEL_DEBUG), 3);
    EXPECT_EQ(PLQ::LogPriorityOf(PLQ::LOG_LEVEL_INFO), 4);
}

// The prefix "PLQ.VareloAlgo." takes 15 of the 40 characters, which leaves 25 for the module: the
// tag ends in "FarTooLong".
TEST(Log, AndroidTagIsCutAtFortyCharacters) {
    vtest::LogCapture cap;
    PLQ::LogError("ModuleTagThatIsFarTooLongForTheAndroidLog", "x");
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag,
              std::string("PLQ.VareloAlgo.ModuleTagThatIsFarTooLongForTheAndroidLog").substr(0, 40));
}

// Default switches: D dropped, I printed. A property set after the first use changes nothing.
TEST(LogDefaultSwitches, DebugDroppedInfoPrinted) {
    if (std::getenv("VARELO_EXPECT_SWITCHED") != nullptr)
        GTEST_SKIP();
    vtest::LogCapture cap;
    PLQ::LogDebug("T", "%s", kPoison);  // must not be formatted
    PLQ::LogInfo("T", "info");
    setenv("vendor.camera.plq.VareloAlgo.debuglog.enable", "1", 1);
    // The switch was already read by the first LogDebug, so this line must still be dropped;
    // formatting it would read address 16 and crash.
    PLQ::LogDebug("T", "%s", kPoison);
    unsetenv("vendor.camera.plq.VareloAlgo.debuglog.enable");
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "info");
    EXPECT_EQ(lines[0].priority, 4);
}

// Run with debuglog.enable=True and logi.disable=1.
TEST(LogSwitched, DebugPrintedInfoDropped) {
    if (std::getenv("VARELO_EXPECT_SWITCHED") == nullptr)
        GTEST_SKIP();
    vtest::LogCapture cap;
    PLQ::LogDebug("T", "debug %d", 1);
    PLQ::LogInfo("T", "%s", kPoison);  // switched off: must not be formatted
    // Warnings still print while info lines are switched off.
    PLQ::LogWarning("T", "warn");
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "debug 1");
    EXPECT_EQ(lines[0].priority, 3);
    EXPECT_EQ(lines[1].text, "warn");
}

// Only the beginning of the value has to match, in either letter case: "TRUEx" and "1abc" count as
// set, while "tru" is too short and "yes" is not recognised.
TEST(GetProperty, Values) {
    struct Case {
        const char* value;  // nullptr: unset
        bool set;
    } cases[] = {{nullptr, false}, {"", false},     {"0", false},   {"false", false},
                 {"yes", false},   {"1", true},     {"10", true},   {"TRUE", true},
                 {"True", true},   {"TRUEx", true}, {"1abc", true}, {"tru", false}};
    const char* name = "vendor.camera.plq.VareloAlgo.test.property";
    for (const auto& c : cases) {
        if (c.value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, c.value, 1);
        }
        EXPECT_EQ(PLQ::GetProperty(name), c.set) << (c.value ? c.value : "(unset)");
    }
    // The environment belongs to the whole process, so the name is removed before other tests run.
    unsetenv(name);
}

}  // namespace
