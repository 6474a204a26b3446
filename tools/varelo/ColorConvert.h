// Conversions between packed 8-bit RGB (what image files hold) and the frame layouts the
// tool hands the library. YUV is BT.601 full range (the JPEG/JFIF convention):
//   Y = 0.299 R + 0.587 G + 0.114 B,  U = 128 + 0.564 (B - Y),  V = 128 + 0.713 (R - Y).
// 4:2:0 chroma is the mean of each 2 x 2 block. 16-bit RGB frames carry 14-bit samples
// (0..16383), the full scale the library's networks are fed with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varelo_tool {

// rgb: width x height packed RGB. dst: Y plane of `stride` bytes per row, then the interleaved
// chroma plane (U,V for NV12; V,U when vuOrder is set, NV21). Width and height are even.
void RgbToNv(const uint8_t* rgb, uint32_t width, uint32_t height, uint8_t* dst, uint32_t stride,
             bool vuOrder);

// The inverse: a 4:2:0 frame (even size) back to packed RGB.
void NvToRgb(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool vuOrder,
             uint8_t* rgb);

// Packed 8-bit RGB to a camera's 16-bit frame: pixels in B, G, R order (the library swaps them
// into RGB for the network) of 14-bit samples (v * 16383 / 255, rounded), rows `stride` pixels
// apart.
void Rgb8ToRgb16(const uint8_t* rgb, uint32_t width, uint32_t height, uint16_t* dst, uint32_t stride);

// A 16-bit B, G, R frame of 14-bit samples back to 8-bit RGB, rounded; values above 16383
// saturate at 255.
void Rgb16ToRgb8(const uint16_t* src, uint32_t width, uint32_t height, uint32_t stride, uint8_t* rgb);

}  // namespace varelo_tool
