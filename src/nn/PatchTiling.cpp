// The patch grid: overlapping windows of the network's input size over the padded source,
// row by row from the top, left to right. The last row and column are clamped to the edge;
// when the unclamped start already lies in the final overlap, the clamped one repeats, and
// the repeat stays in the list (it is simply written twice).
#include "nn/NetWork.h"
#include "util/Log.h"

namespace PLQ {

void NetWork::InitSegmentList() {
    constexpr const char* kTag = "VareloNetwork";
    VLOGI(kTag, "Enter func %s", "InitSegmentList");
    std::queue<PatchRegion>().swap(regionList);
    const NetPatchParam& p = netPatchParams[0];
    VLOGI(kTag, "netPatchParams[i].overlapH %d ", p.overrideH);
    VLOGI(kTag, "height %d width %d  overrideH %d  overrideW %d", height, width, p.overrideH, p.overrideW);
    VLOGI(kTag, "patchHeight %d patchWidth %d", p.patchHeight, p.patchWidth);

    const int32_t limitH = height + p.overrideH;
    const int32_t limitW = width + p.overrideW;
    const int32_t strideH = p.patchHeight - p.overrideH;
    const int32_t strideW = p.patchWidth - p.overrideW;
    if (strideH <= 0 || strideW <= 0) {
        // A patch no larger than the overlap never advances; InitVareloNets refuses it.
        VLOGE(kTag, "patch %d x %d does not exceed the overlap", p.patchWidth, p.patchHeight);
        SyncRegionCount();
        return;
    }
    for (int32_t i = 0; i < limitH; i += strideH) {
        const int32_t top = i + p.patchHeight < limitH ? i : limitH - p.patchHeight;
        VLOGI(kTag, " i = %d, startH = %d", i, top);
        for (int32_t j = 0; j < limitW; j += strideW) {
            const int32_t left = j + p.patchWidth < limitW ? j : limitW - p.patchWidth;
            regionList.push(PatchRegion{top, left, left + p.patchWidth, top + p.patchHeight});
        }
    }
    SyncRegionCount();
    VLOGI(kTag, "regionList size ==  %d ", static_cast<int>(regionList.size()));
}

}  // namespace PLQ
