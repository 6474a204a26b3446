/*
 * Checks and prepares the 4:2:0 frames around a luma network call. CheckLumaFrames comes first,
 * because the other helpers rely on the limits it establishes and do not repeat them. PadLumaPlane
 * then builds the bordered network source, and CopyChromaPlane carries the colour over to the
 * output frame.
 */
#include "algo/LumaFrame.h"

#include "algo/MirrorPadding.h"
#include "nn/NetPatchParam.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {
// Error lines from all the helpers here carry this function name, not the name of the helper that
// failed.
constexpr const char* kFn = "CallNetEngine";
}

int64_t NVFrameBytes(const AlgoImage& img) {
    // Below 2^64 / 4 for any 32-bit fields, so that one and a half times it cannot overflow.
    const int64_t luma = static_cast<int64_t>(img.strideWidth) * static_cast<int64_t>(img.height);
    // A stride of 1920 and a height of 1080 give 2073600 + 1036800 = 3110400 bytes. An odd luma
    // size rounds the chroma half down.
    return luma + luma / 2;
}

uint32_t CheckLumaFrames(const char* tag, const AlgoImage& in, const AlgoImage& out,
                         const LumaNetGeometry& net) {
    const int32_t overrideW = net.overrideW, overrideH = net.overrideH;
    if (in.format != IMG_FORMAT_NV12 && in.format != IMG_FORMAT_NV21) {
        VLOGE_FN(tag, kFn, "unsupport img format %u: only NV12 and NV21 frames", in.format);
        return RC_InvalidArgument;
    }
    // Widened to signed 64 bits so that the later sums with the borders neither wrap nor mix
    // signed and unsigned operands.
    const int64_t width = in.width, height = in.height, stride = in.strideWidth;
    // Zero sizes fail here, and the INT32_MAX limits are what let PadLumaPlane narrow these fields
    // to int32_t without changing them.
    if (width <= 0 || height <= 0 || stride < width || stride > INT32_MAX || height > INT32_MAX ||
        NVFrameBytes(in) > INT32_MAX) {
        VLOGE_FN(tag, kFn, "invalid frame: width = %u, height = %u, strideWidth = %u", in.width, in.height,
                 in.strideWidth);
        return RC_InvalidArgument;
    }
    if (out.width != in.width || out.height != in.height || out.strideWidth != in.strideWidth) {
        VLOGE_FN(tag, kFn, "output frame %u x %u stride %u differs from the input frame %u x %u stride %u",
                 out.width, out.height, out.strideWidth, in.width, in.height, in.strideWidth);
        return RC_InvalidArgument;
    }
    // The input's frame size serves for both buffers, since the output's dimensions and stride
    // were found equal just above.
    if (in.size < NVFrameBytes(in) || out.size < NVFrameBytes(in)) {
        VLOGE_FN(tag, kFn, "frame buffers too small: input size = %u, output size = %u, frame bytes = %lld",
                 in.size, out.size, static_cast<long long>(NVFrameBytes(in)));
        return RC_InvalidArgument;
    }
    // The engine frames its source with a fixed overlap; a padded plane of other borders
    // would be read with the wrong row pitch (and, for smaller borders, past its end).
    if (overrideW != kPatchOverride || overrideH != kPatchOverride) {
        VLOGE_FN(tag, kFn, "overrideW = %d, overrideH = %d differ from the network overlap %d", overrideW,
                 overrideH, kPatchOverride);
        return RC_InvalidArgument;
    }
    // Halving rounds down, so an odd total of 5 would split into 2 and 3; both parts are therefore
    // compared with the image.
    const int64_t borderW = overrideW / 2, borderH = overrideH / 2;
    if (width < borderW || width < overrideW - borderW || height < borderH || height < overrideH - borderH) {
        VLOGE_FN(tag, kFn, "image %u x %u smaller than its borders %d x %d", in.width, in.height, overrideW,
                 overrideH);
        return RC_InvalidArgument;
    }
    // With a total border of 16 and a patch 512 wide, for example, the narrowest accepted image
    // would be 496 pixels.
    if (width + overrideW < net.inputNetWidth || height + overrideH < net.inputNetHeight) {
        VLOGE_FN(tag, kFn, "padded image %lld x %lld smaller than the network patch %d x %d",
                 static_cast<long long>(width + overrideW), static_cast<long long>(height + overrideH),
                 net.inputNetWidth, net.inputNetHeight);
        return RC_InvalidArgument;
    }
    // With a ratio of 1 a larger output patch would be written past the frame's edges.
    if (net.outputNetWidth != net.inputNetWidth || net.outputNetHeight != net.inputNetHeight) {
        VLOGE_FN(tag, kFn, "output patch %d x %d differs from the input patch %d x %d", net.outputNetWidth,
                 net.outputNetHeight, net.inputNetWidth, net.inputNetHeight);
        return RC_InvalidArgument;
    }
    return RC_OK;
}

uint32_t PadLumaPlane(const char* tag, uint8_t* dst, const AlgoImage& in, int32_t overrideW,
                      int32_t overrideH) {
    // The halves are the leading borders and the full values the totals for both sides. The
    // destination must hold (width + overrideW) × (height + overrideH) bytes, which is not checked
    // here.
    const int32_t ret =
        MirrorPaddingY(dst, static_cast<const uint8_t*>(in.data), static_cast<int32_t>(in.width),
                       static_cast<int32_t>(in.height), static_cast<int32_t>(in.strideWidth), overrideW / 2,
                       overrideH / 2, overrideW, overrideH, 1);
    if (ret != 0) {
        VLOGE_FN(tag, kFn, " MirrorPadding failed!");
        return RC_Error;
    }
    return RC_OK;
}

uint32_t CopyChromaPlane(const char* tag, const AlgoImage& in, const AlgoImage& out) {
    // The cast comes before the multiplication so that the product is computed in size_t rather
    // than in 32 bits.
    const size_t lumaSize = static_cast<size_t>(in.strideWidth) * in.height;
    const size_t chromaSize = lumaSize / 2;
    // The input's luma size is the offset in both buffers, so the output must share its stride and
    // height. Bytes are copied in their stored order, which keeps the input's NV12 or NV21 chroma
    // order in the output.
    if (memcpy_s(static_cast<uint8_t*>(out.data) + lumaSize, chromaSize,
                 static_cast<const uint8_t*>(in.data) + lumaSize, chromaSize) != EOK) {
        VLOGE_FN(tag, kFn, "nv memcpy_s err");
        return RC_Error;
    }
    return RC_OK;
}

}  // namespace PLQ
