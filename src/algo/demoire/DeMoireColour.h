// The colour path of the moiré plug-in: the frame converted to packed RGB as the RGB plug-in
// converts it (NV12 on the GPU, NV21 on the CPU), mirror-padded into the buffer set aside for
// the network source, and the network's packed RGB result converted back into the output
// frame. Lines are logged under `tag` with the function name "CallNetEngine".
#pragma once

#include <DMR.h>

#include <cstdint>
#include <memory>

#include "VareloAlgoInterface.h"
#include "algo/PluginWorkBuffers.h"

namespace PLQ {

// The channels of the two sources the plug-in prepares.
constexpr int32_t kLumaChannels = 1;
constexpr int32_t kColourChannels = 3;

// The 4:2:0 conversions work on 2 × 2 blocks: an even width and height. Returns 0, or
// RC_InvalidArgument after one E line.
uint32_t CheckColourFrame(const char* tag, const AlgoImage& in);

// The GPU conversions run kernels of the OpenCL program that the RGB plug-in's session builds.
// The moiré plug-in's session builds none, so that its luma path works without OpenCL; for
// the time of one NV12 frame this adds that program to the process's session as optional and
// initialises it (built once, it stays while another user holds the session). Without OpenCL
// the program is dropped and the conversion fails with its own line.
class ColourProgramScope {
  public:
    ColourProgramScope();
    ~ColourProgramScope();
    ColourProgramScope(const ColourProgramScope&) = delete;
    ColourProgramScope& operator=(const ColourProgramScope&) = delete;

  private:
    std::shared_ptr<DMR::ISession> session;
};

// The input frame as packed RGB in bufs.srcRGBBuf, mirror-padded into bufs.srcRGBPaddingBuf
// (height + overrideH rows of 3 × (width + overrideW) bytes). Returns 0, or RC_Error after the
// failing step's E line.
uint32_t PadColourSource(const char* tag, const AlgoImage& in, PluginWorkBuffers& bufs, int32_t overrideW,
                         int32_t overrideH);

// The network's packed RGB result in bufs.dstRGBBuf into the output frame, by the input's
// format. Returns 0, or RC_Error after the conversion's E line.
uint32_t WriteColourOutput(const char* tag, const AlgoImage& in, const AlgoImage& out,
                           PluginWorkBuffers& bufs);

}  // namespace PLQ
