// The input-patch dump of quantised networks (runs in its own process with the dump switch
// on): one file per patch, numbered by the regions left, holding exactly the patch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "NetJob.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/ResultCode.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PatchDump, QuantisedInputPatchesAreWrittenExactly) {
    if (!PLQ::GetDebugSwitches().dumpFile) {
        GTEST_SKIP() << "needs vendor.camera.plq.VareloAlgo.dumpfile.enable";
    }
    const std::string dir = PLQ::DumpDir();
    mkdir(dir.c_str(), 0755);
    auto name = [&](int n) {
        return dir + "TEXTSR_mInputPatch_" + std::to_string(n) + "_patchW_288_patchH_288.yuv";
    };
    for (int n = 1; n <= 9; ++n) {
        std::remove(name(n).c_str());
    }
    nntest::NetJob job(512, 512, 288);
    job.UseQuantModel("identity_1ch_quant.bin");
    PLQ::NetWork net;
    ASSERT_EQ(job.Init(net), PLQ::RC_OK);
    std::vector<PLQ::PatchRegion> regions;
    for (auto copy = net.regionList; !copy.empty(); copy.pop()) {
        regions.push_back(copy.front());
    }
    ASSERT_EQ(net.RunVareloNets(), PLQ::RC_OK);
    // The first patch carries the largest number.
    for (int n = 9; n >= 1; --n) {
        const PLQ::PatchRegion& r = regions[9 - n];
        const std::vector<uint8_t> bytes = ReadFile(name(n));
        ASSERT_EQ(bytes.size(), 288u * 288u) << name(n);
        for (int y = 0; y < 288; y += 41) {
            EXPECT_EQ(0, std::memcmp(&bytes[y * 288], &job.padded[(r.top + y) * (512 + 32) + r.left], 288))
                << name(n) << " row " << y;
        }
    }
}

}  // namespace
