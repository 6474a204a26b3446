// The patch grid: region lists, clamping and the duplicates it keeps.
#include <gtest/gtest.h>

#include <vector>

#include "NnTestUtil.h"
#include "nn/NetWork.h"

namespace {

std::vector<std::vector<int32_t>> Regions(int32_t width, int32_t height, int32_t patchW, int32_t patchH) {
    PLQ::NetWork net;
    net.width = width;
    net.height = height;
    net.netPatchParams[0] = nntest::MakeRecord(width, height, patchW, 1.0f, 1, false, false);
    net.netPatchParams[0].patchHeight = patchH;
    net.InitSegmentList();
    std::vector<std::vector<int32_t>> out;
    for (; !net.regionList.empty(); net.regionList.pop()) {
        const PLQ::PatchRegion& r = net.regionList.front();
        out.push_back({r.top, r.left, r.right, r.bottom});
    }
    return out;
}

// 512 × 512 with 288-pixel patches: starts 0, 256, 256 in both directions, nine regions,
// the clamped row and column twice.
TEST(PatchTiling, WorkedExampleKeepsDuplicates) {
    const std::vector<std::vector<int32_t>> expected = {
        {0, 0, 288, 288},   {0, 256, 544, 288},   {0, 256, 544, 288},
        {256, 0, 288, 544}, {256, 256, 544, 544}, {256, 256, 544, 544},
        {256, 0, 288, 544}, {256, 256, 544, 544}, {256, 256, 544, 544},
    };
    EXPECT_EQ(Regions(512, 512, 288, 288), expected);
}

TEST(PatchTiling, GridShapes) {
    const struct {
        int32_t width, height, patchW, patchH;
        size_t count;
        int32_t lastTop, lastLeft;
    } cases[] = {
        // The padded image exactly one patch wide: two columns, both at 0.
        {256, 100, 288, 64, 2 * 5, 68, 0},
        // Clamped last column (1952 − 488) and row (1112 − 488), no repeat.
        {1920, 1080, 488, 488, 5 * 3, 624, 1464},
        // Non-square patches.
        {300, 200, 100, 60, 5 * 9, 172, 232},
    };
    for (const auto& c : cases) {
        const auto r = Regions(c.width, c.height, c.patchW, c.patchH);
        ASSERT_EQ(r.size(), c.count) << c.width << " x " << c.height;
        EXPECT_EQ(r.back()[0], c.lastTop);
        EXPECT_EQ(r.back()[1], c.lastLeft);
        for (const auto& region : r) {
            EXPECT_GE(region[0], 0);
            EXPECT_GE(region[1], 0);
            EXPECT_LE(region[2], c.width + 32);
            EXPECT_LE(region[3], c.height + 32);
        }
    }
}

// A patch no larger than the overlap would never advance: the list stays empty.
TEST(PatchTiling, PatchWithinOverlapGivesNoRegion) {
    EXPECT_TRUE(Regions(100, 100, 32, 64).empty());
    EXPECT_TRUE(Regions(100, 100, 64, 20).empty());
}

}  // namespace
