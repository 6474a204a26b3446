/*
 * Writes a call's input and output frames as raw files while the dump switch is on. Both functions
 * choose the name prefix and the log text by the input frame's format and go through one writer.
 * The caller's time tag is part of both names, which lets the two files of a call be matched.
 */
#include "algo/NVFrameDump.h"

#include "algo/PluginStep.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/FileIO.h"
#include "util/Log.h"

namespace PLQ {

namespace {

// The lines carry the name of the network call, not of the functions here.
constexpr const char* kFn = "CallNetEngine";

// Sizes and data are separate so that the output's pixels can be written with the input's
// dimensions. The callers take 0 as success.
uint32_t WriteFrame(const AlgoImage& sizes, const void* data, const std::string& name) {
    return WriteBufToFile(data, static_cast<int32_t>(sizes.width), static_cast<int32_t>(sizes.height),
                          static_cast<int32_t>(sizes.strideWidth), name.c_str(), 0, true);
}

}  // namespace

void DumpInputFrame(const char* tag, const AlgoImage& in, const std::string& timeTag, const char* nv12Prefix,
                    const char* nv21Prefix) {
    PluginStep step(tag, "NVInput");
    if (GetDebugSwitches().dumpFile) {
        VLOGD_FN(tag, kFn, "NV Input mEnableDump enter");
        // A raw frame has no header, so the name carries its layout: 1920 x 1080 with stride 1984
        // ends in "_1920_1080_1984.yuv".
        const std::string sizes = "_" + std::to_string(in.width) + "_" + std::to_string(in.height) + "_" +
                                  std::to_string(in.strideWidth) + ".yuv";
        if (in.format == IMG_FORMAT_NV12) {
            // The prefix is appended as a C string and must not be null here; only the one for the
            // frame's format is read.
            if (WriteFrame(in, in.data, DumpDir() + nv12Prefix + timeTag + sizes) == 0) {
                VLOGI_FN(tag, kFn, "NV12 mOutputU8Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(tag, kFn, "NV12 WriteFile Failed!");
            }
        } else if (in.format == IMG_FORMAT_NV21) {
            if (WriteFrame(in, in.data, DumpDir() + nv21Prefix + timeTag + sizes) == 0) {
                VLOGI_FN(tag, kFn, "NV21 mOutputU8Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(tag, kFn, "NV21 WriteFile Failed!");
            }
        } else {
            VLOGE_FN(tag, kFn, "Not NV12 NV21 !");
        }
    }
    // Stands after the switch test, so a failed write or another format still ends the step.
    step.Done();
}

void DumpOutputFrame(const char* tag, const AlgoImage& in, const AlgoImage& out, const std::string& timeTag,
                     const char* nv12Prefix, const char* nv21Prefix) {
    PluginStep step(tag, "NVInput4");
    if (GetDebugSwitches().dumpFile) {
        VLOGI_FN(tag, kFn, "NV Output mEnableDump enter");
        // The input's format decides here too; the output's own format field is not read.
        if (in.format == IMG_FORMAT_NV12) {
            // This name has no sizes; the input dump with the same time tag gives them.
            if (WriteFrame(in, out.data, DumpDir() + nv12Prefix + timeTag + ".yuv") == 0) {
                VLOGI_FN(tag, kFn, "NV12 mOutputU8Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(tag, kFn, "NV12 WriteFile Failed!");
            }
        } else if (in.format == IMG_FORMAT_NV21) {
            // The success line of this format is at level E, as the system has always logged it.
            if (WriteFrame(in, out.data, DumpDir() + nv21Prefix + timeTag + ".yuv") == 0) {
                VLOGE_FN(tag, kFn, "NV21 mOutputU8Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(tag, kFn, "NV21 WriteFile Failed!");
            }
        } else {
            VLOGE_FN(tag, kFn, "Not NV12 NV21 !");
        }
    }
    step.Done();
}

}  // namespace PLQ
