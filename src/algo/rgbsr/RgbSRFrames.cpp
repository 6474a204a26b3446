/*
 * Validates the input and output frames, turns the input into packed RGB for the network, and
 * turns the network's RGB result into the output frame. CheckRgbSRFrames has to succeed first: the
 * two conversions test no sizes themselves and narrow the unsigned sides to int32_t, which is
 * lossless only within the bounds it enforces. Both conversions branch on the input frame's
 * format, so they always agree on the layout of the RGB buffer. Nothing is kept between calls, but
 * the input frame must stay readable until the output is written, because the NV21 path is given
 * it a second time.
 */
#include "algo/rgbsr/RgbSRFrames.h"

#include "algo/PluginStep.h"
#include "color/ColorConvert.h"
#include "color/ColorRestore.h"
#include "color/GpuColorConvert.h"
#include "image/Mat.h"
#include "nn/NetPatchParam.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kFn = "CallNetEngine";
// Mat types over the frames: one-byte samples; channel byte 0 is the 4:2:0 layout (one and a
// half planes), channel byte 3 packed RGB, so that each Mat's size covers its whole image.
constexpr MatType kNV12MatType = 0x0000;
constexpr MatType kRGBMatType = 0x0003;
constexpr int32_t kLocalSize[2] = {128, 4};

// The evenness rule, the stride rule and the byte count all hang on this test; a format outside
// the pair is measured as 16-bit RGB.
bool IsNV(uint32_t format) {
    return format == IMG_FORMAT_NV12 || format == IMG_FORMAT_NV21;
}

// Bytes of a frame of this format; rows `stride` pixels apart, both sides at most INT32_MAX
// (so the pixel count is below 2^62). Saturates instead of overflowing.
int64_t FrameBytes(uint32_t format, int64_t height, int64_t stride) {
    // For NV12 with stride 512 and height 480, px is 245760 and the result 368640, the extra half
    // being the chroma plane. 16-bit RGB takes 6 bytes a pixel, three channels of two bytes. The
    // saturated value is larger than what an image's size field can hold, so such a frame fails
    // the buffer check instead of wrapping to a small number.
    const int64_t px = stride * height;
    return IsNV(format) ? px + px / 2 : px > INT64_MAX / 6 ? INT64_MAX : px * 6;
}

// One frame's own geometry; `role` names it in the line.
bool CheckFrame(const char* tag, const char* role, const AlgoImage& img, uint32_t format) {
    // Widening to signed 64 bits first lets sides above INT32_MAX be compared and rejected rather
    // than wrap.
    const int64_t width = img.width, height = img.height, stride = img.strideWidth;
    const bool odd = IsNV(format) && (width % 2 != 0 || height % 2 != 0);
    const bool badStride = IsNV(format) ? stride < width : stride != width;
    // This test has to precede FrameBytes, whose product is free of overflow only for bounded
    // sides. The stride needs no test against zero, since it may not be below a width that is
    // already positive.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || stride > INT32_MAX || odd ||
        badStride) {
        VLOGE_FN(tag, kFn, "invalid %s frame: width = %u, height = %u, strideWidth = %u, format = %u", role,
                 img.width, img.height, img.strideWidth, format);
        return false;
    }
    // A buffer larger than the frame passes; only a shorter one is refused.
    if (FrameBytes(format, height, stride) > img.size) {
        VLOGE_FN(tag, kFn, "%s frame buffer holds %u bytes, the frame needs %lld", role, img.size,
                 static_cast<long long>(FrameBytes(format, height, stride)));
        return false;
    }
    return true;
}

}  // namespace

uint32_t CheckRgbSRFrames(const char* tag, const AlgoImage& in, const AlgoImage& out, int32_t imgChannel,
                          int32_t overrideW, int32_t overrideH) {
    if (in.channel != 3 || imgChannel != 3) {
        VLOGE_FN(tag, kFn, "frame channel = %u and ImgChannel = %d: the RGB network takes 3 channels",
                 in.channel, imgChannel);
        return RC_InvalidArgument;
    }
    // The output is measured in the input's format, because WriteOutputFromRGB also chooses its
    // conversion by that format. The input is checked first, and a failure there skips the output
    // check, so one line is logged.
    if (!CheckFrame(tag, "input", in, in.format) || !CheckFrame(tag, "output", out, in.format)) {
        return RC_InvalidArgument;
    }
    // The division needs the nonzero width that CheckFrame has just ensured. It rounds down, so
    // the products below catch uneven ratios: 488 to 976 gives 2 and passes, 488 to 1000 also
    // gives 2 but 2 × 488 is not 1000. An output narrower than the input gives 0.
    const uint32_t scale = out.width / in.width;
    if (scale < 1 || out.width != scale * in.width || out.height != scale * in.height) {
        VLOGE_FN(tag, kFn, "output frame %u x %u is not a whole multiple of the input frame %u x %u",
                 out.width, out.height, in.width, in.height);
        return RC_InvalidArgument;
    }
    // The engine reads its source with a fixed border; a padded image of other borders would
    // be read with the wrong row pitch (and, for smaller borders, past its end).
    if (overrideW != kPatchOverride || overrideH != kPatchOverride) {
        VLOGE_FN(tag, kFn, "overrideW = %d, overrideH = %d differ from the network overlap %d", overrideW,
                 overrideH, kPatchOverride);
        return RC_InvalidArgument;
    }
    return RC_OK;
}

// The room needed in `rgb` depends on the format: 3 bytes a pixel for NV12 and NV21, 6 for 16-bit
// RGB.
uint32_t ConvertInputToRGB(const char* tag, const AlgoImage& in, uint8_t* rgb) {
    const auto width = static_cast<int32_t>(in.width);
    const auto height = static_cast<int32_t>(in.height);
    const auto stride = static_cast<int32_t>(in.strideWidth);
    if (in.format == IMG_FORMAT_NV12) {
        PluginStep step(tag, "_YUV2RGB_");
        Mat src(in.data, 3, in.strideWidth, in.height, in.strideWidth, kNV12MatType);
        // The RGB side uses the width as its row pitch, so the padding at the end of the source
        // rows is dropped here.
        Mat dst(rgb, 3, in.width, in.height, in.width, kRGBMatType);
        if (ConvertNV12ToRGBGPUMat(&src, &dst, in.width, in.height, stride, kLocalSize) != 0) {
            VLOGE_FN(tag, kFn, " ConvertNV12ToRGBGPUMat failed!");
            return RC_Error;
        }
        step.Done();
    } else if (in.format == IMG_FORMAT_NV21) {
        PluginStep step(tag, "_YUV2RGB_");
        // The converter's own refusals, odd sides or a stride below the width, are already ruled
        // out by CheckFrame.
        if (ConvertNV21ToRGB(static_cast<const char*>(in.data), reinterpret_cast<char*>(rgb), width, height,
                             stride) != 0) {
            VLOGE_FN(tag, kFn, " YUV2RGB failed!");
            return RC_Error;
        }
        step.Done();
    } else if (in.format == IMG_FORMAT_RGB_U16) {
        // The swap applies one stride to both buffers, so `rgb` comes out packed only because
        // CheckFrame demands stride equal to width for this format.
        if (ChangeBGR2RGBU16(reinterpret_cast<char*>(rgb), static_cast<const char*>(in.data), in.width,
                             height, stride) != 0) {
            VLOGE_FN(tag, kFn, "Change BGR2RGB failed");
            return RC_Error;
        }
    }
    return RC_OK;
}

// Sizes and stride come from `out`, the format from `in`. `truncated` affects the NV21 branch
// alone.
uint32_t WriteOutputFromRGB(const char* tag, const AlgoImage& in, const AlgoImage& out, uint8_t* rgb,
                            bool truncated) {
    const uint32_t format = in.format;
    const auto width = static_cast<int32_t>(out.width);
    const auto height = static_cast<int32_t>(out.height);
    const auto stride = static_cast<int32_t>(out.strideWidth);
    if (format == IMG_FORMAT_NV12) {
        PluginStep step(tag, "_RgbToNV12_stridewidth_");
        Mat dst(out.data, 3, out.width, out.height, out.strideWidth, kNV12MatType);
        Mat src(rgb, 3, out.width, out.height, out.width, kRGBMatType);
        if (RgbToNV12_stridewidthGPUMAT(&src, &dst, out.width, out.height, stride) != 0) {
            VLOGE_FN(tag, kFn, "RgbToNV12_stridewidthGPU Failed");
            return RC_Error;
        }
        step.Done();
    } else if (format == IMG_FORMAT_NV21) {
        PluginStep step(tag, "_RgbToNV21_");
        // The restoring conversion needs the original samples, so the input buffer must not be
        // reused or overwritten between ConvertInputToRGB and this point.
        const NVSource source{static_cast<const char*>(in.data), static_cast<int>(in.width),
                              static_cast<int>(in.height), static_cast<int>(in.strideWidth), true};
        if (ConvertRGBToNVRestored(reinterpret_cast<const char*>(rgb), static_cast<char*>(out.data), width,
                                   height, stride, true, source, truncated) != 0) {
            VLOGE_FN(tag, kFn, "RgbToNV21 failed");
            return RC_Error;
        }
        step.Done();
    } else if (format == IMG_FORMAT_RGB_U16) {
        // Exchanging the first and third channel is its own inverse, so the function that prepared
        // the input also restores the order here.
        if (ChangeBGR2RGBU16(static_cast<char*>(out.data), reinterpret_cast<const char*>(rgb), out.width,
                             height, stride) != 0) {
            VLOGE_FN(tag, kFn, "ChangeBGR2RGBU16 failed");
            return RC_Error;
        }
    }
    return RC_OK;
}

}  // namespace PLQ
