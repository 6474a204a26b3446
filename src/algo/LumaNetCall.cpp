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

// The frames checked before anything is allocated for them, the buffers, and the source the
// engine reads, bordered on every side: the luma plane or the packed RGB frame, padded into
// the buffer set aside for the network source. `program` holds the colour conversions' GPU
// program while the call needs it.
uint32_t PrepareSource(const LumaNetCall& call, const AlgoImage& in, const AlgoImage& out,
                       const NetCallSizes& s, PluginWorkBuffers& bufs,
                       std::optional<ColourProgramScope>& program) {
    uint32_t ret = CheckLumaFrames(call.tag, in, out, call.net);
    if (ret == RC_OK && call.colour) {
        ret = CheckColourFrame(call.tag, in);
    }
    if (ret == RC_OK) {
        ret = AllocateBuffers(call, in, s, bufs);
    }
    if (ret != RC_OK) {
        return ret;
    }
    if (call.colour && in.format == IMG_FORMAT_NV12) {
        program.emplace();
    }
    return call.colour ? PadColourSource(call.tag, in, bufs, s.overrideW, s.overrideH)
                       : PadLumaPlane(call.tag, bufs.srcRGBPaddingBuf.get(), in, s.overrideW, s.overrideH);
}

// The dumps of the source, when the dump switch is on. The time tag that names every dump of
// this call; without dumps there is nothing to name.
std::string DumpSource(const LumaNetCall& call, const AlgoImage& in, const NetCallSizes& s,
                       const PluginWorkBuffers& bufs) {
    const bool dump = GetDebugSwitches().dumpFile;
    std::string timeTag = dump ? MakeTimeTag() : std::string();
    if (dump && call.paddedLumaDump != nullptr) {
        DumpPaddedLuma(call, s, bufs);
    }
    DumpInputFrame(call.tag, in, timeTag, call.inputDumpNV12, call.inputDumpNV21);
    return timeTag;
}

// The job's source, destination and model. Colour: packed RGB rows of `width` pixels,
// converted into the frame afterwards. Luma: the plane is written into an NV frame whose rows
// may be longer than its width.
void FillLumaJob(const LumaNetCall& call, const AlgoImage& out, const NetCallSizes& s,
                 const PluginWorkBuffers& bufs, NetInitParam& job) {
    VLOGI_FN(call.tag, kFn, "before srcRGBPaddingU8 %p", static_cast<void*>(bufs.srcRGBPaddingBuf.get()));
    VLOGI_FN(call.tag, kFn, "%s modelName %s", call.modelLine, call.modelName.c_str());
    job.inputChannel = call.colour ? kColourChannels : kLumaChannels;
    void* dst = call.colour ? static_cast<void*>(bufs.dstRGBBuf.get()) : out.data;
    const int32_t dstStride = call.colour ? s.width : static_cast<int32_t>(out.strideWidth);
    FillNetJob(job, bufs, {s.width, s.height, dst, dstStride, call.modelPath, call.modelName, 1.0f});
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

    PluginWorkBuffers bufs;
    std::optional<ColourProgramScope> program;
    ret = PrepareSource(call, in, out, s, bufs, program);
    if (ret != RC_OK) {
        return ret;
    }

    const std::string timeTag = DumpSource(call, in, s, bufs);
    FillLumaJob(call, out, s, bufs, *initParam);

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
