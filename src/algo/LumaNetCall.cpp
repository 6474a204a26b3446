#include "algo/LumaNetCall.h"

#include <memory>
#include <optional>

#include "algo/NVFrameDump.h"
#include "algo/demoire/DeMoireColour.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/FileIO.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/TimeTag.h"

namespace PLQ {

namespace {

constexpr const char* kFn = "CallNetEngine";

void LogSizes(const LumaNetCall& call, const AlgoImage& in, const NetCallSizes& s) {
    const int32_t chan = call.lumaChannelLines ? 1 : static_cast<int32_t>(in.channel);
    if (call.lumaChannelLines) {
        VLOGI_FN(call.tag, kFn, "chan %d", 1);
    }
    VLOGI_FN(call.tag, kFn, "width = %d, height = %d, strideWidth = %d, strideHeight = %d, chan = %d ",
             s.width, s.height, static_cast<int32_t>(in.strideWidth), static_cast<int32_t>(in.strideHeight),
             chan);
    VLOGI_FN(call.tag, kFn, "overrideW = %d, overrideH = %d, borderW = %d, borderH = %d", s.overrideW,
             s.overrideH, s.borderW, s.borderH);
}

// The four buffers for rows of `pixels` samples of `channels` each: the bordered source, the
// network's destination and the source frame, and the corner buffer of the patch overlap;
// then the destination and the corner buffer's first borderH rows zeroed.
uint32_t AllocateBuffers(const LumaNetCall& call, const AlgoImage& in, const NetCallSizes& s,
                         PluginWorkBuffers& bufs) {
    const int64_t channels = call.packedBuffers ? 3 : 1;
    const int64_t pixels = call.packedBuffers ? s.width : static_cast<int64_t>(in.strideWidth);
    const int64_t sample = s.sampleBytes * channels;
    const int64_t frameBytes = sample * pixels * s.height;
    uint32_t ret =
        bufs.Allocate(call.tag,
                      {sample * (pixels + s.overrideW) * (s.height + static_cast<int64_t>(s.overrideH)),
                       frameBytes, frameBytes, sample * s.overrideW * s.overrideH},
                      "srcPad srcRGBPaddingBuf, dst dstRGBBuf");
    if (ret == RC_OK) {
        ret = bufs.Zero(call.tag, sample * s.overrideW * s.borderH);
    }
    return ret;
}

void DumpPaddedLuma(const LumaNetCall& call, const NetCallSizes& s, const PluginWorkBuffers& bufs) {
    const int32_t w = s.width + s.overrideW;
    const int32_t h = s.height + s.overrideH;
    const std::string name = DumpDir() + call.paddedLumaDump + "_patchW_" + std::to_string(w) + "_patchH_" +
                             std::to_string(h) + ".yuv";
    if (WriteFile(name.c_str(), bufs.srcRGBPaddingBuf.get(), h * w) != 0) {
        VLOGE_FN(call.tag, kFn, "write file failed");
    }
}

}  // namespace

uint32_t CallLumaNet(const LumaNetCall& call, AlgoProcessParm* param, uint32_t* npuTaskNum,
                     NetInitParam* initParam) {
    const char* tag = call.tag;
    VLOGI_FN(tag, kFn, "Enter CallNetEngine");
    if (CheckNetCallArgs(tag, param, npuTaskNum, initParam) != RC_OK) {
        return RC_NullPointer;
    }
    const AlgoImage& in = *param->inputImg;
    const AlgoImage& out = *param->outputImg;
    const NetCallSizes s = NetCallSizesOf(in, call.net.overrideW, call.net.overrideH);
    LogSizes(call, in, s);
    uint32_t ret = call.checkSettings ? call.checkSettings() : RC_OK;
    if (ret != RC_OK) {
        return ret;
    }

    // The frames are checked before anything is allocated for them.
    ret = CheckLumaFrames(tag, in, out, call.net);
    if (ret == RC_OK && call.colour) {
        ret = CheckColourFrame(tag, in);
    }
    PluginWorkBuffers bufs;
    if (ret == RC_OK) {
        ret = AllocateBuffers(call, in, s, bufs);
    }
    if (ret != RC_OK) {
        return ret;
    }
    // The engine reads a source bordered on every side: the luma plane or the packed RGB
    // frame, padded into the buffer set aside for the network source, is that source.
    std::optional<ColourProgramScope> program;
    if (call.colour && in.format == IMG_FORMAT_NV12) {
        program.emplace();
    }
    ret = call.colour ? PadColourSource(tag, in, bufs, s.overrideW, s.overrideH)
                      : PadLumaPlane(tag, bufs.srcRGBPaddingBuf.get(), in, s.overrideW, s.overrideH);
    if (ret != RC_OK) {
        return ret;
    }

    // One tag names every dump of this call; without dumps there is nothing to name.
    const bool dump = GetDebugSwitches().dumpFile;
    const std::string timeTag = dump ? MakeTimeTag() : std::string();
    if (dump && call.paddedLumaDump != nullptr) {
        DumpPaddedLuma(call, s, bufs);
    }
    DumpInputFrame(tag, in, timeTag, call.inputDumpNV12, call.inputDumpNV21);

    VLOGI_FN(tag, kFn, "before srcRGBPaddingU8 %p", static_cast<void*>(bufs.srcRGBPaddingBuf.get()));
    VLOGI_FN(tag, kFn, "%s modelName %s", call.modelLine, call.modelName.c_str());
    initParam->inputChannel = call.colour ? kColourChannels : kLumaChannels;
    // Colour: packed RGB rows of `width` pixels, converted into the frame afterwards. Luma: the
    // plane is written into an NV frame whose rows may be longer than its width.
    FillNetJob(*initParam, bufs,
               {s.width, s.height, call.colour ? static_cast<void*>(bufs.dstRGBBuf.get()) : out.data,
                call.colour ? s.width : static_cast<int32_t>(out.strideWidth), call.modelPath, call.modelName,
                1.0f});

    std::unique_ptr<NetWork> network;
    ret = RunPluginNetwork(tag, network, npuTaskNum, initParam, call.steps);
    if (ret != RC_OK) {
        return ret;
    }
    // NV21 frames get their chroma like NV12 frames, so every output is a whole frame.
    ret = call.colour ? WriteColourOutput(tag, in, out, bufs) : CopyChromaPlane(tag, in, out);
    if (ret != RC_OK) {
        return ret;
    }
    program.reset();
    if (call.afterOutput) {
        call.afterOutput(in, out, bufs, timeTag);
    }
    DumpOutputFrame(tag, in, out, timeTag, call.outputDumpNV12, call.outputDumpNV21);

    VLOGI_FN(tag, kFn, "NNAdapterProcess End");
    network.reset();
    return RC_OK;
}

}  // namespace PLQ
