/*
 * Turns one network output tensor into samples of the patch's output image.
 * NetWork::PostProcessPatch fetches the tensor data and hands it to WritePatchOutput, which builds
 * the geometry once and picks a writer by isQuant first and is16Bit second. WritePatchOutput_C
 * makes the same choice among the scalar reference writers, with a separate de-quantising pass
 * into netResultF. Both take their row length from OutputRowLength, so they build the same
 * geometry.
 */
#include "nn/PatchPostProcess.h"

#include "nn/NetWork.h"
#include "nn/PatchGeometry.h"
#include "nn/PatchKernels.h"
#include "nn/PatchWriters.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";
constexpr const char* kFn = "PostProcessPatch";

}  // namespace

int32_t OutputRowLength(const NetPatchParam& patch, int32_t dstStride) {
    // A quantised patch gets dstStride back even when it is 0; the fallback below serves float
    // patches only. For example, ratio 1.5 and width 101 give 151.
    if (patch.isQuant || dstStride > 0) {
        return dstStride;
    }
    return ScaleTrunc(patch.inOutRatio, patch.width);
}

uint32_t WritePatchOutput(NetPatchParam& patch, const void* outPtr, int32_t dstStride) {
    const PatchGeometry g = MakePatchGeometry(patch, OutputRowLength(patch, dstStride), patch.isQuant);
    VLOGI_FN(kTag, kFn, "PostProcessPatch chan %d", g.a);
    VLOGI_FN(kTag, kFn, "PostProcessPatch inOutRatio %f", static_cast<double>(patch.inOutRatio));
    VLOGI_FN(kTag, kFn, "PostProcessPatch top %d  left %d width %d height %d borderW %d borderH %d ", g.T,
             g.L, ScaleTrunc(patch.inOutRatio, patch.width), g.H, g.bW, g.bH);
    VLOGI_FN(kTag, kFn, "outPtr %p dstBuffer %p dsTmpBuffer %p", outPtr, patch.dstBuffer, patch.dsTmpBuffer);
    VLOGI_FN(kTag, kFn, "outputPatch->isQuant %d", patch.isQuant ? 1 : 0);
    // Checked after the logging, so the trace shows the null pointer, and before any writer
    // touches the image.
    if (outPtr == nullptr) {
        VLOGE_FN(kTag, kFn, "outPtr is NULL");
        return RC_NullPointer;
    }
    // Tested before is16Bit, so a quantised patch is written as 8-bit samples whatever is16Bit
    // says.
    if (patch.isQuant) {
        // De-quantised as the writer reads the tensor; nothing reads netResultF, so the
        // separate pass that filled it is gone.
        FillRGBROIQuantnew(static_cast<const uint8_t*>(outPtr), patch.quantZeroPoint, patch.quantScale,
                           static_cast<uint8_t*>(patch.dstBuffer), static_cast<uint8_t*>(patch.dsTmpBuffer),
                           g);
    } else if (patch.is16Bit) {
        // The type of the destination pointers selects the 16-bit or 8-bit overload; the network
        // values are float in both cases.
        FillRGBROInew1(static_cast<const float*>(outPtr), static_cast<uint16_t*>(patch.dstBuffer),
                       static_cast<uint16_t*>(patch.dsTmpBuffer), g);
    } else {
        FillRGBROInew1(static_cast<const float*>(outPtr), static_cast<uint8_t*>(patch.dstBuffer),
                       static_cast<uint8_t*>(patch.dsTmpBuffer), g);
    }
    return RC_OK;
}

// Unlike WritePatchOutput it neither tests outPtr nor reports a result, so the caller must pass a
// valid tensor.
void WritePatchOutput_C(NetPatchParam& patch, const void* outPtr, int32_t dstStride) {
    const PatchGeometry g = MakePatchGeometry(patch, OutputRowLength(patch, dstStride), patch.isQuant);
    if (patch.isQuant) {
        // Expands the whole tensor before the writer runs, so netResultF must have room for
        // outputNetHeight × outputNetWidth × chan floats.
        DequantU8Row_C(static_cast<const uint8_t*>(outPtr), patch.netResultF,
                       patch.outputNetHeight * patch.outputNetWidth * patch.chan, patch.quantZeroPoint,
                       patch.quantScale);
        FillRGBROIQuantnew_C(patch.netResultF, static_cast<uint8_t*>(patch.dstBuffer),
                             static_cast<uint8_t*>(patch.dsTmpBuffer), g);
    } else if (patch.is16Bit) {
        FillRGBROInew1_C(static_cast<const float*>(outPtr), static_cast<uint16_t*>(patch.dstBuffer),
                         static_cast<uint16_t*>(patch.dsTmpBuffer), g);
    } else {
        FillRGBROInew1_C(static_cast<const float*>(outPtr), static_cast<uint8_t*>(patch.dstBuffer),
                         static_cast<uint8_t*>(patch.dsTmpBuffer), g);
    }
}

uint32_t NetWork::PostProcessPatch(NetPatchParam* patch) {
    if (patch == nullptr) {
        VLOGE(kTag, "outputPatch is null!");
        return RC_NullPointer;
    }
    // Null tensor data is not tested here; WritePatchOutput turns it into RC_NullPointer.
    return WritePatchOutput(*patch, NNTensorBufferGetData(patch->dstNpuTensor), dstStride);
}

}  // namespace PLQ
