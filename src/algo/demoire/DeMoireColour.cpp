/*
 * Converts a frame to packed RGB for the moiré network and its result back, reusing the
 * conversions of the RGB plug-in. Data goes from the input frame to srcRGBBuf, with mirrored
 * borders to srcRGBPaddingBuf, and after the network from dstRGBBuf to the output frame. The
 * buffers must be allocated beforehand, and a ColourProgramScope has to be alive around
 * conversions that run on the GPU.
 */
#include "algo/demoire/DeMoireColour.h"

#include "algo/MirrorPadding.h"
#include "algo/PluginStep.h"
#include "algo/rgbsr/RgbSRFrames.h"
#include "image/ComputeSession.h"
#include "util/DevicePaths.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kFn = "CallNetEngine";
}

uint32_t CheckColourFrame(const char* tag, const AlgoImage& in) {
    // A 1921 by 1080 frame is refused, since its last column would have only half a chroma block.
    if (in.width % 2 != 0 || in.height % 2 != 0) {
        VLOGE_FN(tag, kFn, "colour path: frame %u x %u is not of even width and height", in.width, in.height);
        return RC_InvalidArgument;
    }
    return RC_OK;
}

// Without a session the scope is empty and both constructor and destructor do nothing.
ColourProgramScope::ColourProgramScope() : session(GetComputeSession()) {
    if (session) {
        session->AddProgram(ClProgramPath().c_str(), false);
        // Counted: undone by the destructor whatever it returns. An optional program that
        // does not build is dropped without failing the call.
        DMR::InitRuntime(session);
    }
}

ColourProgramScope::~ColourProgramScope() {
    // `session` is not changed after construction and the scope cannot be copied, so this test
    // matches the constructor's and each InitRuntime gets one UninitRuntime.
    if (session) {
        DMR::UninitRuntime(session);
    }
}

uint32_t PadColourSource(const char* tag, const AlgoImage& in, PluginWorkBuffers& bufs, int32_t overrideW,
                         int32_t overrideH) {
    uint32_t ret = ConvertInputToRGB(tag, in, bufs.srcRGBBuf.get());
    if (ret != RC_OK) {
        return ret;
    }
    PluginStep step(tag, "_MirrorPadding_");
    // The border is half the overlap: an overrideW of 24 puts 12 columns on each side and makes
    // each row 24 pixels wider.
    if (MirrorPadding(bufs.srcRGBPaddingBuf.get(), bufs.srcRGBBuf.get(), static_cast<int32_t>(in.width),
                      static_cast<int32_t>(in.height), overrideW / 2, overrideH / 2, overrideW,
                      overrideH) != 0) {
        VLOGE_FN(tag, kFn, " MirrorPadding failed!");
        return RC_Error;
    }
    step.Done();
    return RC_OK;
}

uint32_t WriteColourOutput(const char* tag, const AlgoImage& in, const AlgoImage& out,
                           PluginWorkBuffers& bufs) {
    // The moire plug-in runs its float model, whose output the engine truncates.
    return WriteOutputFromRGB(tag, in, out, bufs.dstRGBBuf.get(), true);
}

}  // namespace PLQ
