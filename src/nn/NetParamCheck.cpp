/*
 * Compares the numbers of a tiling job with each other and with the fixed overlap of 32 pixels,
 * stopping at the first one that does not fit. Nothing is stored or changed, and
 * NetWork::InitVareloNets returns the code to its own caller as it is. The order matters, since
 * later tests use values that earlier ones have bounded. The corner size comes from the same
 * function that is offered to callers, so both sides work from one formula.
 */
#include "nn/NetParamCheck.h"

#include "nn/NetPatchParam.h"
#include "nn/PatchGeometry.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";
constexpr const char* kFn = "InitVareloNets";

}  // namespace

// Multiplies in 64 bits so that a large channel count does not overflow int32_t. With borders of
// 16, 3 channels and 16-bit samples in a float network, the result is 32 * 32 * 3 * 2 = 6144
// bytes; a quantised network counts one byte per sample.
int64_t CornerBufferBytes(const NetInitParam& p) {
    const int64_t bW = HalfOverlap(p.inOutRatio, kPatchOverride);
    const int64_t bH = HalfOverlap(p.inOutRatio, kPatchOverride);
    const int64_t sampleBytes = (p.is16Bit && !p.quantitativeNetwork) ? 2 : 1;
    return (2 * bH) * (2 * bW) * p.chan * sampleBytes;
}

uint32_t CheckNetInitParam(uint32_t taskNum, const NetInitParam& p) {
    const int32_t ov = kPatchOverride;
    if (taskNum < 1) {
        VLOGE_FN(kTag, kFn, "npuTaskNum %u invalid, at least one NPU task is needed", taskNum);
        return RC_InvalidArgument;
    }
    // The output writers need the patches in region order, which only a single NPU task keeps:
    // several engines would finish them out of order.
    if (taskNum > 1) {
        VLOGE_FN(kTag, kFn, "npuTaskNum %u invalid, the patches are written in order by one NPU task only",
                 taskNum);
        return RC_InvalidArgument;
    }
    if (p.inputNetWidth <= ov || p.inputNetHeight <= ov) {
        VLOGE_FN(kTag, kFn, "patch %d x %d must be larger than the overlap %d", p.inputNetWidth,
                 p.inputNetHeight, ov);
        return RC_InvalidArgument;
    }
    // The source has 16 border pixels on each side, so its padded width is width + 32. A width of
    // 100 gives 132, which cannot hold a patch of 256 and is refused; 224 gives exactly 256 and
    // passes.
    if (p.width < 0 || p.height < 0 || p.width + ov < p.inputNetWidth || p.height + ov < p.inputNetHeight) {
        VLOGE_FN(kTag, kFn, "image %d x %d with its %d-pixel border is smaller than the patch %d x %d",
                 p.width, p.height, ov, p.inputNetWidth, p.inputNetHeight);
        return RC_InvalidArgument;
    }
    // InitNetPatchParam copies this many values into an array of kMaxAdditionalParams entries, so
    // a larger count would run past its end.
    if (p.additionalParamChannel < 0 || p.additionalParamChannel > kMaxAdditionalParams) {
        VLOGE_FN(kTag, kFn, "additionalParamChannel %d outside 0..%d", p.additionalParamChannel,
                 kMaxAdditionalParams);
        return RC_InvalidArgument;
    }
    // At least one image channel must remain beside the constant ones: 4 inputs with 1 constant
    // leave 3.
    if (p.inputChannel - p.additionalParamChannel < 1 || p.chan < 1) {
        VLOGE_FN(kTag, kFn, "channels invalid: inputChannel %d with %d constant channels, chan %d",
                 p.inputChannel, p.additionalParamChannel, p.chan);
        return RC_InvalidArgument;
    }
    const int32_t bW = HalfOverlap(p.inOutRatio, ov);
    const int32_t bH = HalfOverlap(p.inOutRatio, ov);
    if (bW < 1 || bH < 1) {
        VLOGE_FN(kTag, kFn, "inOutRatio %f leaves an output border of %d x %d, at least 1 is needed",
                 static_cast<double>(p.inOutRatio), bW, bH);
        return RC_InvalidArgument;
    }
    if (p.outputNetWidth != ScaleTrunc(p.inOutRatio, p.inputNetWidth) ||
        p.outputNetHeight != ScaleTrunc(p.inOutRatio, p.inputNetHeight)) {
        VLOGE_FN(kTag, kFn, "output patch %d x %d is not inOutRatio %f times the patch %d x %d",
                 p.outputNetWidth, p.outputNetHeight, static_cast<double>(p.inOutRatio), p.inputNetWidth,
                 p.inputNetHeight);
        return RC_InvalidArgument;
    }
    // With a border of 16 the output patch must be at least 65 wide, since 64 is still refused.
    if (p.outputNetWidth <= 4 * bW || p.outputNetHeight <= 4 * bH) {
        VLOGE_FN(kTag, kFn, "output patch %d x %d must be larger than four borders %d x %d", p.outputNetWidth,
                 p.outputNetHeight, 4 * bW, 4 * bH);
        return RC_InvalidArgument;
    }
    const int32_t outWidth = ScaleTrunc(p.inOutRatio, p.width);
    // A stride of 0 is accepted as "not given" for float networks only; for quantised ones it is
    // compared with the output width like a real stride.
    if ((p.quantitativeNetwork || p.dstStride != 0) && p.dstStride < outWidth) {
        VLOGE_FN(kTag, kFn, "dstStride %d is shorter than the output width %d", p.dstStride, outWidth);
        return RC_InvalidArgument;
    }
    // The quantised input copy reads 8-bit samples; a 16-bit source would be read as bytes.
    if (p.quantitativeNetwork && p.is16Bit) {
        VLOGE_FN(kTag, kFn,
                 "quantised network reads 8-bit samples only, 16-bit samples need a float network");
        return RC_InvalidArgument;
    }
    const int64_t cornerBytes = CornerBufferBytes(p);
    if (p.dsTmpBufferSize != 0 && p.dsTmpBufferSize < cornerBytes) {
        VLOGE_FN(kTag, kFn, "dsTmpBuffer holds %d bytes, the corner needs %lld", p.dsTmpBufferSize,
                 static_cast<long long>(cornerBytes));
        return RC_InvalidArgument;
    }
    return RC_OK;
}

}  // namespace PLQ
