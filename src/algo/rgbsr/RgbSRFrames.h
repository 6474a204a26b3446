// The frames of the RGB super-resolution plug-in: the checks that keep every conversion,
// the padding and the engine inside their buffers, and the conversions between the
// caller's frames and the packed RGB work buffers. Lines are logged under `tag` with the
// function name "CallNetEngine".
#pragma once

#include <cstdint>

#include "VareloAlgoInterface.h"

namespace PLQ {

// For NV12, NV21 and 16-bit RGB frames: both frames non-empty (and even for NV12 and NV21),
// the input frame and "ImgChannel" of three channels (the buffers hold packed RGB), rows at
// least `width` bytes apart for NV12 and NV21 and exactly `width` pixels apart for 16-bit
// RGB (the channel swap steps rows by the stride in both buffers), buffers as large as
// their frames, an output frame of `scale` times the input's width and height, and borders
// matching the engine's patch overlap. Returns 0, or RC_InvalidArgument after one E line.
uint32_t CheckRgbSRFrames(const char* tag, const AlgoImage& in, const AlgoImage& out, int32_t imgChannel,
                          int32_t overrideW, int32_t overrideH);

// The input frame as packed RGB (rows of 3 × width samples) in `rgb`, by its format: NV12
// on the GPU (step "_YUV2RGB_"), NV21 on the CPU (step "_YUV2RGB_"), 16-bit RGB with its
// first and third channel swapped; any other format is left alone. Returns 0, or RC_Error
// after the conversion's E line.
uint32_t ConvertInputToRGB(const char* tag, const AlgoImage& in, uint8_t* rgb);

// The network's packed RGB result `rgb` into the output frame, by the format of the input
// frame `in`: NV12 on the GPU (step "_RgbToNV12_stridewidth_"), NV21 on the CPU (step
// "_RgbToNV21_"), 16-bit RGB with its channels swapped back. The NV21 conversion gives back
// the mean of what the 8-bit conversions took (ConvertRGBToNVRestored): the fractions the
// input conversion floored, and half a level for `truncated` samples (the float writer's
// output; the quantised network's output is rounded). Returns 0, or RC_Error after the
// conversion's E line.
uint32_t WriteOutputFromRGB(const char* tag, const AlgoImage& in, const AlgoImage& out, uint8_t* rgb,
                            bool truncated);

}  // namespace PLQ
