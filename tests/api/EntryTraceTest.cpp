// Every entry point closes the trace section it opened exactly once, on every way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FakeHostAllocator.h"
#include "HostAndroid.h"
#include "VareloAlgoInterface.h"

namespace {

// Runs the entry points through success, failure and bypass in one process, then reads the trace
// file back and matches begin and end events with a stack.
TEST(EntryTrace, SectionsBalancedOnEveryPath) {
    // The file's path comes from the environment; without it the test stops here.
    const char* path = std::getenv("VARELO_TRACE_FILE");
    ASSERT_NE(path, nullptr);
    HostAllocatorDescriptor desc = vtest::FakeHostDescriptor();
    std::string dir = std::string(VARELO_BINARY_DIR) + "/config/";
    AlgoInitParam init{};
    init.pAllocator = &desc;
    init.configPath = dir.c_str();
    init.algoType = 1;
    AlgoProcessParm proc{};

    void* handle = nullptr;
    ASSERT_EQ(AlgoInit(&handle, &init, sizeof(init)), 0u);
    // Differs from the good record only in its type, so it passes the argument checks and fails
    // later, inside init.
    AlgoInitParam bad = init;
    bad.algoType = 9;
    void* other = nullptr;
    EXPECT_NE(AlgoInit(&other, &bad, sizeof(bad)), 0u);       // fails after opening its section
    EXPECT_NE(AlgoProcess(handle, &proc, 160), 0u);           // size check
    EXPECT_NE(AlgoProcess(handle, &proc, sizeof(proc)), 0u);  // image check
    setenv("vendor.camera.plq.VareloAlgo.bypass", "1", 1);
    EXPECT_EQ(AlgoProcess(handle, &proc, sizeof(proc)), 0u);  // bypassed after opening
    EXPECT_EQ(AlgoDeinit(&handle), 0u);                       // bypassed after opening
    EXPECT_EQ(AlgoReset(handle), 0u);                         // bypassed before opening
    unsetenv("vendor.camera.plq.VareloAlgo.bypass");
    EXPECT_NE(AlgoReset(nullptr), 0u);
    EXPECT_EQ(AlgoReset(handle), 0u);
    EXPECT_EQ(AlgoDeinit(&handle), 0u);
    // Closed before reading, since events still held in a buffer would look like unclosed
    // sections.
    HostTraceClose();

    std::ifstream in(path);
    std::string line;
    std::vector<std::string> stack;
    std::map<std::string, int> closed;
    while (std::getline(in, line)) {
        if (line.find("\"ph\":\"B\"") != std::string::npos) {
            // 8 is the length of the searched text "name":" with its quotes, so n is the first
            // character of the name, which runs to the next quote.
            size_t n = line.find("\"name\":\"") + 8;
            stack.push_back(line.substr(n, line.find('"', n) - n));
        } else if (line.find("\"ph\":\"E\"") != std::string::npos) {
            ASSERT_FALSE(stack.empty()) << "an end without a begin";
            // An end event is credited to the innermost open section.
            closed[stack.back()]++;
            stack.pop_back();
        }
    }
    EXPECT_TRUE(stack.empty());
    // Two inits, three process calls and two deinits, bypassed ones included. Reset ran three
    // times but counts two, as its bypass comes before the section opens.
    EXPECT_EQ(closed["_AlgoInit_"], 2);
    EXPECT_EQ(closed["__AlgoProcess__"], 3);
    EXPECT_EQ(closed["__AlgoDeinit__"], 2);
    EXPECT_EQ(closed["__AlgoReset"], 2);
}

}  // namespace
