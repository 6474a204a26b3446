/*
 * Lists the shared library's dynamic symbols with nm and compares the whole set of names, so a
 * missing export fails as surely as an extra one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The shared library must export the five entry points and nothing else.
TEST(ExportedSymbols, ExactlyTheFiveEntryPoints) {
    std::string cmd = std::string("nm -D --defined-only '") + VARELO_LIBRARY_PATH + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[1024];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        char addr[64], type[8], name[900];
        // Each width is one less than its buffer, leaving room for the terminator.
        if (sscanf(line, "%63s %7s %899s", addr, type, name) == 3) {
            symbols.insert(name);
        }
    }
    ASSERT_EQ(pclose(pipe), 0) << cmd;
    EXPECT_EQ(symbols,
              (std::set<std::string>{"AlgoDeinit", "AlgoInit", "AlgoProcess", "AlgoReset", "GetVersion"}));
}

}  // namespace
