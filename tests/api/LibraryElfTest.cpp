// The built libVareloAlgo.so as a phone's loader sees it: exactly the five entry points
// exported, hardened segments, and only the platform's libraries and the C/C++ runtime
// among its dependencies. Read with the host's binutils, which read x86 and arm64 alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines a command prints; an empty list when it fails.
std::vector<std::string> Lines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return lines;
    }
    char line[4096];
    while (fgets(line, sizeof(line), pipe) != nullptr) {
        lines.emplace_back(line);
    }
    if (pclose(pipe) != 0) {
        lines.clear();
    }
    return lines;
}

std::vector<std::string> Readelf(const std::string& options) {
    return Lines("readelf -W " + options + " '" VARELO_LIBRARY_PATH "'");
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

TEST(LibraryElf, ExportsExactlyTheFiveEntryPoints) {
    std::set<std::string> symbols;
    for (const std::string& line : Lines("nm -D --defined-only '" VARELO_LIBRARY_PATH "'")) {
        std::vector<std::string> w = Words(line);
        if (w.size() == 3) {
            symbols.insert(w[2]);
        }
    }
    EXPECT_EQ(symbols,
              (std::set<std::string>{"AlgoDeinit", "AlgoInit", "AlgoProcess", "AlgoReset", "GetVersion"}));
}

// Devices with 16 KB pages refuse a library whose segments are aligned for 4 KB; the
// relocations are read-only after loading, and the stack is not executable.
TEST(LibraryElf, SegmentsAreAlignedForSixteenKilobytePagesAndHardened) {
    std::vector<std::string> headers = Readelf("--program-headers");
    ASSERT_FALSE(headers.empty());
    int loads = 0;
    bool relro = false, stack = false;
    for (const std::string& line : headers) {
        std::vector<std::string> w = Words(line);
        if (w.empty()) {
            continue;
        }
        if (w[0] == "LOAD") {
            ++loads;
            EXPECT_GE(std::stoull(w.back(), nullptr, 16), 0x4000u) << line;
        } else if (w[0] == "GNU_RELRO") {
            relro = true;
        } else if (w[0] == "GNU_STACK") {
            stack = true;
            // Type, offset, addresses, sizes, then the flags and the alignment.
            for (size_t i = 6; i + 1 < w.size(); ++i) {
                EXPECT_EQ(w[i].find('E'), std::string::npos) << "executable stack: " << line;
            }
        }
    }
    EXPECT_GT(loads, 0);
    EXPECT_TRUE(relro) << "no GNU_RELRO segment";
    EXPECT_TRUE(stack) << "no GNU_STACK segment: the loader would make the stack executable";
}

TEST(LibraryElf, BindsNowAndNeedsOnlyPlatformLibrariesAndTheRuntime) {
    std::vector<std::string> dynamic = Readelf("--dynamic");
    ASSERT_FALSE(dynamic.empty());
    // The phone's platform libraries (here their stand-ins, and the OpenCL ICD loader).
    const std::vector<std::string> platform = {"liblog.so", "libcutils.so", "libQeNNAdapter.so", "libDMR.so",
                                               "libOpenCL.so"};
    // The C and C++ runtime; the sanitizers' in their builds; and the two libraries of the
    // system that the library uses as they come (XML settings, Highway's dispatch).
    const std::regex allowed(
        "lib(c|m|dl|pthread|rt|stdc\\+\\+|c\\+\\+|gcc_s)\\.so(\\.[0-9]+)?|ld-linux-[a-z0-9_-]+\\.so\\.[0-9]+|"
        "lib(asan|ubsan|tsan)\\.so\\.[0-9]+|libtinyxml2\\.so\\.[0-9]+|libhwy\\.so\\.[0-9]+|libOpenCL\\.so\\."
        "1");
    const std::regex needed(".*\\(NEEDED\\).*\\[(.*)\\].*\\s*");
    std::set<std::string> found;
    bool bindNow = false;
    for (const std::string& line : dynamic) {
        std::smatch m;
        if (std::regex_match(line, m, needed)) {
            found.insert(m[1]);
        }
        bindNow = bindNow || line.find("BIND_NOW") != std::string::npos;
    }
    EXPECT_TRUE(bindNow) << "no BIND_NOW: relocations would stay writable";
    for (const std::string& lib : platform) {
        EXPECT_TRUE(found.count(lib) == 1 || (lib == "libOpenCL.so" && found.count("libOpenCL.so.1") == 1))
            << lib << " is not among the NEEDED libraries";
    }
    for (const std::string& lib : found) {
        bool isPlatform = false;
        for (const std::string& p : platform) {
            isPlatform = isPlatform || lib == p;
        }
        EXPECT_TRUE(isPlatform || std::regex_match(lib, allowed)) << "unexpected NEEDED library " << lib;
    }
}

}  // namespace
