// GPU colour conversions between two Mats, each one OpenCL kernel of the session's program
// file run as a compute-framework task in the process's compute session. Each work item
// converts a 2 × 2 block: the global size is (width / 2, height / 2). Log lines use the
// module tag ImgProcessUtils.
//
// The NV12 side: luma rows `stride` bytes apart, the interleaved UV plane height × stride
// bytes after the luma start (stride × height × 3 / 2 bytes in all). The RGB side: rows of
// exactly 3 × width bytes.
//
// Both return 0 once the kernel has run and its result is in the destination's memory.
// They return −1 after one E line when a Mat is missing, the sizes are not even and at
// least 2 or the stride is shorter than the width, a Mat's OpenCL memory cannot be made or
// does not hold the bytes the kernel touches from the Mat's first byte, the kernel is not
// in the program, or setting its arguments, launching it or waiting for it fails.
// A destination whose OpenCL memory is a copy (memory the camera host does not know, or a
// frame at an offset in its camera pool where the device cannot begin a view) gets the
// result read back into its own memory.
#pragma once

#include <cstdint>

#include "image/Mat.h"

namespace PLQ {

// NV12 `src` into packed RGB `dst` with kernel "clYUVtoRGB". `localSize` points to the two
// values of the local work size (null: the OpenCL implementation chooses); the global size
// is rounded up to whole work groups, the kernel skipping the items beyond the image.
int32_t ConvertNV12ToRGBGPUMat(Mat* src, Mat* dst, uint32_t width, uint32_t height, int32_t stride,
                               const int32_t* localSize);

// Packed RGB `src` into NV12 `dst` with kernel "clRgbToNv12_stridewidth"; the bytes of each
// row beyond `width` are not written.
int32_t RgbToNV12_stridewidthGPUMAT(Mat* src, Mat* dst, uint32_t width, uint32_t height, int32_t stride);

}  // namespace PLQ
