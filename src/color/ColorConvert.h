// CPU colour conversions of whole frames: 4:2:0 semi-planar YUV (NV12, NV21) to and from
// packed 8-bit RGB, and the channel swap of packed three-channel 16-bit images. Log lines
// use the module tag ImgProcessUtils. The functions keep no state.
#pragma once

#include <cstdint>

namespace PLQ {

// YUV frames: `height` luma rows `step` bytes apart, then (at step × height bytes) height / 2
// chroma rows with the same pitch, each holding width / 2 interleaved pairs (U first for
// NV12, V first for NV21). RGB frames: `height` rows of exactly 3 × width bytes.
//
// Both return 0, or −1 after one E line when a frame pointer is null, `width` or `height`
// is odd, or `step` is shorter than `width` (rows would overlap and the chroma rows would
// be read beyond the frame). A height below 2 writes nothing.
int ConvertNV12ToRGB(const char* inFrame, char* outFrame, int width, int height, int step);
int ConvertNV21ToRGB(const char* inFrame, char* outFrame, int width, int height, int step);

// The way back, with the arithmetic of the OpenCL kernel clRgbToNv12_stridewidth. The bytes
// of each row beyond `width` are not written. Results and checks as above.
int ConvertRGBToNV12(const char* inFrame, char* outFrame, int width, int height, int step);
int ConvertRGBToNV21(const char* inFrame, char* outFrame, int width, int height, int step);

// `count` rows of `len` pixels of three 16-bit samples, row i at i × step × 6 bytes in both
// images: every destination pixel gets (source third, source second, source first).
// Returns 0 (also when `count` or `len` is below 1, writing nothing), or RC_InvalidArgument
// after an E line for a null pointer or a row of more than INT32_MAX pixels.
int ChangeBGR2RGBU16(char* dstImg, const char* srcImg, uint32_t len, int count, int step);

}  // namespace PLQ
