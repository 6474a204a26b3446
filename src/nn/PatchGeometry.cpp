/*
 * Scales a record's region and overlaps into output pixels and, on request, works out how far a
 * clamped last patch sits off the regular stride.
 */
#include "nn/PatchGeometry.h"

namespace PLQ {

int32_t RealignOffset(int32_t size, int32_t start, int32_t patchSize, int32_t border) {
    const int32_t stride = patchSize - 2 * border;
    // Size 1000, start 744, patch 256 and border 16 give stride 224 and offset 4 × 224 − 744 =
    // 152, kept because it is below 256 − 64 = 192. The test for 0 avoids a division by zero.
    const int32_t offset = stride == 0 ? -start : size / stride * stride - start;
    const bool reachesEnd = start + patchSize >= size;
    return (reachesEnd && offset < patchSize - 4 * border) ? offset : 0;
}

PatchGeometry MakePatchGeometry(const NetPatchParam& patch, int32_t rowLength, bool realign) {
    const float r = patch.inOutRatio;
    PatchGeometry g;
    g.L = ScaleTrunc(r, patch.regions[0].left);
    g.T = ScaleTrunc(r, patch.regions[0].top);
    g.W = ScaleTrunc(r, patch.width);
    g.pitch = rowLength;
    g.H = ScaleTrunc(r, patch.height);
    g.bW = HalfOverlap(r, patch.overrideW);
    g.bH = HalfOverlap(r, patch.overrideH);
    g.t = patch.outputNetWidth;
    g.h = patch.outputNetHeight;
    g.a = patch.chan;
    if (realign) {
        g.A = RealignOffset(g.W, g.L, g.t, g.bW);
        g.Cv = RealignOffset(g.H, g.T, g.h, g.bH);
    }
    return g;
}

}  // namespace PLQ
