// Per-row kernels of mirror padding: a run of pixels copied in reverse order. Each
// vectorised kernel has a plain reference beside it (suffix _C, in MirrorPaddingKernelsRef.cpp)
// that gives the same bytes.
#pragma once

#include <cstdint>

namespace PLQ {

// dst[i] = src[count - 1 - i] for i in [0, count), one 8-bit sample per pixel.
void MirrorRowY(const uint8_t* src, uint8_t* dst, int32_t count);
void MirrorRowY_C(const uint8_t* src, uint8_t* dst, int32_t count);

// The same over pixels of three interleaved 8-bit samples; `count` is in pixels.
void MirrorRowRGB(const uint8_t* src, uint8_t* dst, int32_t count);
void MirrorRowRGB_C(const uint8_t* src, uint8_t* dst, int32_t count);

// The same over pixels of three interleaved 16-bit samples; `count` is in pixels.
void MirrorRowRGB16(const uint16_t* src, uint16_t* dst, int32_t count);
void MirrorRowRGB16_C(const uint16_t* src, uint16_t* dst, int32_t count);

}  // namespace PLQ
