// Handle lifecycle through the C functions: init, reset, deinit, plug-in selection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "FakeHostAllocator.h"
#include "LogCapture.h"
#include "VareloAlgoInterface.h"
#include "algo/CVareloAlgo.h"
#include "util/ResultCode.h"

namespace {

const char* const kBypass = "vendor.camera.plq.VareloAlgo.bypass";
// Ends in a slash, and the tests append subdirectories directly to it.
const std::string kConfigDir = std::string(VARELO_BINARY_DIR) + "/config/";

std::string Ptr(const void* p) {
    char b[32];
    std::snprintf(b, sizeof(b), "%p", p);
    return b;
}

// Owns what an init record points to, the allocator descriptor and the path text, so both stay
// valid for the whole test. The bypass switch is cleared on both sides of each test.
class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv(kBypass); }
    void TearDown() override { unsetenv(kBypass); }

    // The record borrows the fixture's members. A second call reassigns configPath, which can
    // leave the path pointer of an earlier record dangling, so use one record at a time.
    AlgoInitParam Param(uint8_t type, const std::string& dir = kConfigDir) {
        configPath = dir;
        AlgoInitParam p{};
        p.pAllocator = &descriptor;
        p.configPath = configPath.c_str();
        p.algoType = type;
        return p;
    }

    HostAllocatorDescriptor descriptor = vtest::FakeHostDescriptor();
    std::string configPath;
    vtest::LogCapture cap;
};

TEST_F(Lifecycle, InitResetDeinitTwice) {
    AlgoInitParam param = Param(1);
    void* handle = nullptr;
    ASSERT_EQ(AlgoInit(&handle, &param, sizeof(param)), 0u) << cap.Dump();
    ASSERT_NE(handle, nullptr);
    // The line shows both the address of the caller's variable and the object stored in it.
    EXPECT_TRUE(cap.HasLine(
        "AlgoInit", "algoInit successed, handle = " + Ptr(&handle) + ", *handle = " + Ptr(handle), 4));
    EXPECT_TRUE(cap.HasLine("Init", "create TEXTRSR handle", 4));
    EXPECT_TRUE(cap.HasLine("SetUp", "Seesion built Success", 4)) << cap.Dump();

    // The banner's version text is the one GetVersion returns.
    std::regex banner(
        R"(PLQCompute\.VareloAlgo V0\.0\.6 , Version Info: (.*)\. Last Commit: \S+ Compiled at \d\d:\d\d:\d\d \w{3} [ \d]\d \d{4} From branch \S+)");
    bool found = false;
    for (const auto& l : cap.Lines()) {
        std::smatch m;
        // A search and not a full match, because a log prefix stands before the banner. Group 1 is
        // the version text, compared with GetVersion below.
        if (std::regex_search(l.text, m, banner)) {
            found = true;
            EXPECT_EQ(m[1].str(), GetVersion());
            EXPECT_TRUE(vtest::LogCapture::IsPrefixedLine(l.text, "ShowVersion", m[0].str()));
        }
    }
    EXPECT_TRUE(found) << cap.Dump();
    // The timing line is expected after a successful init; the unknown-type test checks that a
    // failed one has none.
    EXPECT_TRUE(std::regex_search(cap.Dump(), std::regex(R"(\[Time\] _AlgoInit_ +: \d+ ms)")));

    cap.Clear();
    EXPECT_EQ(AlgoReset(handle), 0u);
    EXPECT_TRUE(cap.HasLine("AlgoReset", "QVAlgoReset ends.\n", 4));

    cap.Clear();
    EXPECT_EQ(AlgoDeinit(&handle), 0u);
    // Deinit clears the caller's variable, which is why the second call below is refused as null
    // and does not touch a destroyed object.
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(cap.HasLine("AlgoDeinit", "The CVareloAlgo algo in AlgoDeinit " + Ptr(&handle), 4));
    cap.Clear();
    EXPECT_EQ(AlgoDeinit(&handle), PLQ::RC_InvalidArgument) << "the variable was cleared";
    EXPECT_TRUE(cap.HasLine("AlgoDeinit", "algo is nullptr", 6));
}

TEST_F(Lifecycle, UnknownAlgorithmTypes) {
    for (uint8_t type : {0, 4, 255}) {
        cap.Clear();
        AlgoInitParam param = Param(type);
        // A marker that must survive, since a failed init leaves the caller's variable alone.
        void* handle = reinterpret_cast<void*>(0x5);
        EXPECT_EQ(AlgoInit(&handle, &param, sizeof(param)), PLQ::RC_InitFailed);
        EXPECT_EQ(handle, reinterpret_cast<void*>(0x5));
        EXPECT_TRUE(cap.HasLine("Init", "Varelo algo plugin is not implemented", 6)) << cap.Dump();
        EXPECT_TRUE(cap.HasLine("Init", "pluginAlgoSharePtr is nullptr", 6));
        // The inner result RC_Error is only logged; the caller sees RC_InitFailed.
        EXPECT_TRUE(cap.HasLine("AlgoInit", "algo Init failed! ret = RC_Error", 6));
        EXPECT_FALSE(cap.Has("[Time]"));
    }
}

TEST_F(Lifecycle, PluginInitFailureIsInitFailed) {
    // Type 1 is a known type, so the plug-in is created and it is its own init that fails, on the
    // missing directory.
    AlgoInitParam param = Param(1, "/nonexistent-varelo-config/");
    void* handle = nullptr;
    EXPECT_EQ(AlgoInit(&handle, &param, sizeof(param)), PLQ::RC_InitFailed);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(cap.HasLine("Init", "pluginAlgoSharePtr::init failed", 6)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("AlgoInit", "algo Init failed! ret = RC_Error", 6));
}

TEST_F(Lifecycle, AllocatorRegistrationFailure) {
    // Changed before AlgoInit, which reaches the descriptor through the pointer in the record.
    descriptor.GetIbuf = nullptr;  // entry 3 is required
    AlgoInitParam param = Param(1);
    void* handle = nullptr;
    EXPECT_EQ(AlgoInit(&handle, &param, sizeof(param)), PLQ::RC_InitFailed);
    EXPECT_TRUE(cap.HasLine("Init", "RegisterAllocator Failed", 6)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("Init", "CBaseAlgo::Init failed", 6));
    // The failure comes before the session is built.
    EXPECT_FALSE(cap.Has("Seesion built Success"));
}

TEST_F(Lifecycle, BypassKeepsALiveObjectAlive) {
    AlgoInitParam param = Param(3, kConfigDir + "demoire/");
    void* handle = nullptr;
    ASSERT_EQ(AlgoInit(&handle, &param, sizeof(param)), 0u) << cap.Dump();
    setenv(kBypass, "true", 1);
    // Remembers the object, because a return of 0 looks the same whether deinit ran or was
    // bypassed; only the handle tells them apart.
    void* kept = handle;
    EXPECT_EQ(AlgoDeinit(&handle), 0u);
    EXPECT_EQ(handle, kept) << "bypassed: neither deinitialised nor destroyed";
    unsetenv(kBypass);
    // With the switch off the same handle is still valid and is now really released.
    EXPECT_EQ(AlgoDeinit(&handle), 0u);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(Lifecycle, SessionSettingsPerTypeAndSetUpOnce) {
    // Both types must end up with identical session settings, though type 3 reads its
    // configuration from its own subdirectory.
    for (uint8_t type : {1, 3}) {
        AlgoInitParam param = Param(type, type == 3 ? kConfigDir + "demoire/" : kConfigDir);
        void* handle = nullptr;
        ASSERT_EQ(AlgoInit(&handle, &param, sizeof(param)), 0u) << cap.Dump();
        // The handle is the object's own pointer, so this cast must name the exact class that
        // AlgoInit stored.
        auto* algo = static_cast<PLQ::CVareloAlgo*>(handle);
        // A reference into the object, to be read only before AlgoDeinit.
        const PLQ::MySession& s = algo->SessionSettings();
        EXPECT_EQ(s.name, "VareloAlgo");
        EXPECT_EQ((std::vector<int>{s.value0, s.value1, s.value2, s.value3}), (std::vector<int>{2, 7, 4, 2}));
        EXPECT_EQ(s.clProgramPath, "");
        EXPECT_EQ((std::vector<int>{s.flag0, s.flag1, s.flag2}), (std::vector<int>{1, 0, 0}));
        EXPECT_TRUE(s.closing.empty());
        EXPECT_TRUE(algo->SessionBuilt());
        cap.Clear();
        // The session was already built by AlgoInit, so a repeated SetUp succeeds and only logs
        // that fact.
        EXPECT_TRUE(algo->SetUp());
        EXPECT_TRUE(cap.HasLine("SetUp", "Seesion Had built", 4));
        EXPECT_EQ(AlgoDeinit(&handle), 0u);
    }
}

}  // namespace
