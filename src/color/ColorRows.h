// Per-row kernels of the CPU colour conversions. Each vectorised kernel has a plain
// reference beside it (suffix _C) that gives the same bytes; the frame functions call the
// vectorised ones.
#pragma once

#include <cstdint>

namespace PLQ {

// Two luma rows sharing one interleaved chroma row into two rows of packed RGB (3 × width
// bytes each). `width` is even; the chroma row holds width / 2 pairs, V first when `vFirst`
// (NV21), U first otherwise (NV12). Fixed point with 10 fractional bits:
//   R = (1024·Y + 1434·V′) >> 10, G = (1024·Y − 348·U′ − 727·V′) >> 10,
//   B = (1024·Y + 1813·U′) >> 10, U′ = U − 128, V′ = V − 128, each clamped to 0..255.
void NVToRGBRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* rgb0, uint8_t* rgb1,
                    int32_t width, bool vFirst);
void NVToRGBRowPair_C(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* rgb0, uint8_t* rgb1,
                      int32_t width, bool vFirst);

// Two rows of packed RGB into two luma rows and one interleaved chroma row (full-range
// BT.601 with 8 fractional bits, rounded; each 2 × 2 block's chroma from the sum of its
// four pixels), the same arithmetic as the OpenCL kernel clRgbToNv12_stridewidth:
//   Y = (77·R + 150·G + 29·B + 128) >> 8
//   U = (−43·ΣR − 85·ΣG + 128·ΣB + 131584) >> 10, V = (128·ΣR − 107·ΣG − 21·ΣB + 131584) >> 10
// clamped to 0..255. `width` is even.
void RGBToNVRowPair(const uint8_t* rgb0, const uint8_t* rgb1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                    int32_t width, bool vFirst);
void RGBToNVRowPair_C(const uint8_t* rgb0, const uint8_t* rgb1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                      int32_t width, bool vFirst);

// `count` pixels of three 16-bit samples with the first and third sample swapped. The
// vectorised kernel needs separate rows; the reference also handles the same row in place.
void SwapRGB16Row(const uint16_t* src, uint16_t* dst, int32_t count);
void SwapRGB16Row_C(const uint16_t* src, uint16_t* dst, int32_t count);

}  // namespace PLQ
