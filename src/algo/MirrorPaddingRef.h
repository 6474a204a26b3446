// Plain per-sample references of the mirror-padding functions, for tests and benchmarks:
// every padded sample is computed from its own source position, with no row copies and
// no vectors. Same layout as MirrorPadding.h; the geometry must be one that
// MirrorPadding accepts (these check nothing).
#pragma once

#include <cstdint>

namespace PLQ {

void MirrorPadding_C(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t borderW,
                     int32_t borderH, int32_t overrideW, int32_t overrideH);
void MirrorPadding_C(uint16_t* dst, const uint16_t* src, int32_t width, int32_t height, int32_t borderW,
                     int32_t borderH, int32_t overrideW, int32_t overrideH);
void MirrorPaddingY_C(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                      int32_t borderW, int32_t borderH, int32_t overrideW, int32_t overrideH);

}  // namespace PLQ
