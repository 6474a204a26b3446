// The frames of the luma plug-ins (text super-resolution, moiré removal): 4:2:0 frames whose
// luma plane goes through the network and whose chroma plane is copied.
#pragma once

#include <cstdint>

#include "VareloAlgoInterface.h"

namespace PLQ {

// The geometry a luma network call needs before it touches a buffer: an NV12 or NV21 input,
// rows at least `width` bytes apart, both buffers large enough for one 4:2:0 frame, an
// output frame of the input's width, height and stride, borders matching the engine's
// patch overlap and fitting the image, an image that covers one network patch, and an
// output patch of the input patch's size (the luma networks keep the size).
// Returns 0, or RC_InvalidArgument after one E line under `tag`.
struct LumaNetGeometry {
    int32_t overrideW, overrideH;
    int32_t inputNetWidth, inputNetHeight;
    int32_t outputNetWidth, outputNetHeight;
};
uint32_t CheckLumaFrames(const char* tag, const AlgoImage& in, const AlgoImage& out,
                         const LumaNetGeometry& net);

// Mirror-pads the input's luma plane (rows strideWidth bytes apart) into `dst`: height +
// overrideH rows of width + overrideW bytes. Returns 0, or RC_Error after
// E " MirrorPadding failed!".
uint32_t PadLumaPlane(const char* tag, uint8_t* dst, const AlgoImage& in, int32_t overrideW,
                      int32_t overrideH);

// Copies the chroma plane (strideWidth × height / 2 bytes after the luma plane) from the
// input frame to the output frame. Returns 0 or RC_Error after E "nv memcpy_s err".
uint32_t CopyChromaPlane(const char* tag, const AlgoImage& in, const AlgoImage& out);

// Bytes of one 4:2:0 frame: strideWidth × height × 3 / 2.
int64_t NVFrameBytes(const AlgoImage& img);

}  // namespace PLQ
