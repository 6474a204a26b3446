#include "algo/demoire/CDeMoireAlgo.h"

#include <memory>
#include <optional>
#include <string>

#include "algo/LumaFrame.h"
#include "algo/NVFrameDump.h"
#include "algo/PluginFactory.h"
#include "algo/PluginInit.h"
#include "algo/PluginNetwork.h"
#include "algo/PluginProcess.h"
#include "algo/PluginStep.h"
#include "algo/PluginWorkBuffers.h"
#include "algo/demoire/DeMoireColour.h"
#include "config/DeMoireConfig.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/FileIO.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/SecureFunc.h"
#include "util/TimeTag.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CDeMoireAlgo";
constexpr const char* kFn = "CallNetEngine";
}  // namespace

std::shared_ptr<CPluginAlgo> CreateDeMoireAlgo() {
    return MakePlugin<CDeMoireAlgo>();
}

uint32_t CDeMoireAlgo::Init(const AlgoInitParam* param) {
    return InitPluginSettings<DeMoireConfig>(kTag, param, configFileName, "DeMoire", settings, [this] {
        TakePatchSizes(settings);
        // The network's input and output have the channels of the source the path prepares.
        inputChannel = outputChannel = settings.imgChannel.value;
        UpdateNetSizes();
        VLOGI_FN(kTag, "Init", "inputNetHeight = %d, inputNetWidth = %d, inputNetSize = %d", inputNetHeight,
                 inputNetWidth, inputNetSize);
        VLOGI_FN(kTag, "Init", "outputNetHeight = %d, outputNetWidth = %d outputNetSize = %d",
                 outputNetHeight, outputNetWidth, outputNetSize);
    });
}

uint32_t CDeMoireAlgo::Process(AlgoProcessParm* param) {
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    auto prepare = [this](NetInitParam& initParam) { FillNetShape(initParam, "input", "output"); };
    return RunProcessSteps(kTag, "DeMoireAlgo_Process", "__DeMoireCallNetEngine__", *this, param, prepare);
}

uint32_t CDeMoireAlgo::CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam) {
    VLOGI(kTag, "Enter CallNetEngine");
    if (CheckNetCallArgs(kTag, param, npuTaskNum, initParam) != RC_OK) {
        return RC_NullPointer;
    }
    const AlgoImage& in = *param->inputImg;
    const AlgoImage& out = *param->outputImg;
    const auto [width, height, overrideW, overrideH, borderW, borderH, sampleBytes] =
        NetCallSizesOf(in, settings);
    VLOGI(kTag, "width = %d, height = %d, strideWidth = %d, strideHeight = %d, chan = %d ", width, height,
          static_cast<int32_t>(in.strideWidth), static_cast<int32_t>(in.strideHeight),
          static_cast<int32_t>(in.channel));
    VLOGI(kTag, "overrideW = %d, overrideH = %d, borderW = %d, borderH = %d", overrideW, overrideH, borderW,
          borderH);

    const int32_t channels = settings.imgChannel.value;
    if (channels != kLumaChannels && channels != kColourChannels) {
        VLOGE(kTag, "ImgChannel = %d: the moire network takes 1 (luma) or 3 (RGB) channels", channels);
        return RC_InvalidArgument;
    }
    const bool colour = channels == kColourChannels;
    if (colour) {
        VLOGI(kTag, "DeMoire colour path: packed RGB, 3 channels");
    } else {
        VLOGI(kTag, "DeMoire luma path: 1 channel, chroma copied");
    }

    // The frames are checked before anything is allocated for them.
    uint32_t ret = CheckLumaFrames(
        kTag, in, out,
        {overrideW, overrideH, inputNetWidth, inputNetHeight, outputNetWidth, outputNetHeight});
    if (ret == RC_OK && colour) {
        ret = CheckColourFrame(kTag, in);
    }
    if (ret != RC_OK) {
        return ret;
    }
    PluginWorkBuffers bufs;
    const int64_t frameBytes = sampleBytes * height * width * 3;
    ret = bufs.Allocate(kTag,
                        {sampleBytes * 3 * (width + static_cast<int64_t>(overrideW)) *
                             (height + static_cast<int64_t>(overrideH)),
                         frameBytes, frameBytes, sampleBytes * 3 * overrideW * overrideH},
                        "srcPad srcRGBPaddingBuf, dst dstRGBBuf");
    if (ret != RC_OK) {
        return ret;
    }
    ret = bufs.Zero(kTag, sampleBytes * 3 * overrideW * borderH);
    if (ret != RC_OK) {
        return ret;
    }
    // The engine reads a source bordered on every side: the luma plane or the packed RGB
    // frame, padded into the buffer set aside for the network source, is that source.
    std::optional<ColourProgramScope> program;
    if (colour && in.format == IMG_FORMAT_NV12) {
        program.emplace();
    }
    ret = colour ? PadColourSource(kTag, in, bufs, overrideW, overrideH)
                 : PadLumaPlane(kTag, bufs.srcRGBPaddingBuf.get(), in, overrideW, overrideH);
    if (ret != RC_OK) {
        return ret;
    }

    // One tag names every dump of this call; without dumps there is nothing to name.
    const std::string timeTag = GetDebugSwitches().dumpFile ? MakeTimeTag() : std::string();
    DumpInputFrame(kTag, in, timeTag, "NV12_input", "NV21_input_");

    VLOGI(kTag, "before srcRGBPaddingU8 %p", static_cast<void*>(bufs.srcRGBPaddingBuf.get()));
    const std::string modelPath = settings.modelPath.value;
    const std::string modelName = settings.modelName.value;
    VLOGI(kTag, "DeMoireAlgo in modelName %s", modelName.c_str());

    initParam->inputChannel = channels;
    if (colour) {
        // Packed RGB rows of `width` pixels, converted into the frame afterwards.
        FillNetJob(*initParam, bufs,
                   {width, height, bufs.dstRGBBuf.get(), width, modelPath, modelName, 1.0f});
    } else {
        // The luma plane is written into an NV frame whose rows may be longer than its width.
        FillNetJob(
            *initParam, bufs,
            {width, height, out.data, static_cast<int32_t>(out.strideWidth), modelPath, modelName, 1.0f});
    }

    std::unique_ptr<NetWork> network;
    ret = RunPluginNetwork(kTag, network, npuTaskNum, initParam,
                           {"InitVareloNets", "__RunDeblurNets__", "RunPelunNets"});
    if (ret != RC_OK) {
        return ret;
    }
    ret = colour ? WriteColourOutput(kTag, in, out, bufs) : CopyChromaPlane(kTag, in, out);
    if (ret != RC_OK) {
        return ret;
    }
    program.reset();

    DumpRawOutput(in, out, bufs, timeTag, colour);
    DumpOutputFrame(kTag, in, out, timeTag, "NV12_mOutput", "NV21_Output");

    VLOGI(kTag, "NNAdapterProcess End");
    network.reset();
    return RC_OK;
}

// Step "NVInput3": on the luma path the output frame with its row padding removed (luma
// rows, then chroma rows, `width` bytes each) at the start of the zero-filled dstRGBBuf; on
// the colour path dstRGBBuf as the network left it (packed RGB). Written at the buffer's
// length for the frame's format.
void CDeMoireAlgo::DumpRawOutput(const AlgoImage& in, const AlgoImage& out, PluginWorkBuffers& bufs,
                                 const std::string& timeTag, bool colour) {
    PluginStep step(kTag, "NVInput3");
    if (GetDebugSwitches().dumpFile) {
        VLOGI_FN(kTag, kFn, "Output mEnableDump enter");
        const size_t width = in.width;
        const size_t rows = colour ? 0 : static_cast<size_t>(in.height) + in.height / 2;
        uint8_t* packed = bufs.dstRGBBuf.get();
        const auto* frame = static_cast<const uint8_t*>(out.data);
        for (size_t y = 0; y < rows && (y + 1) * width <= static_cast<size_t>(bufs.sizes.dstRGB); ++y) {
            memcpy_s(packed + y * width, width, frame + y * in.strideWidth, width);
        }
        const int32_t pixels = static_cast<int32_t>(in.height * in.width);
        const char* prefix = "mOutputU8Buffer";
        int32_t length = pixels * 3;
        if (in.format == IMG_FORMAT_NV12) {
            prefix = "NV12U8_mOutputBuffer";
        } else if (in.format == IMG_FORMAT_NV21) {
            prefix = "NV21U8_mOutputBuffer";
        } else if (in.format == IMG_FORMAT_RGB_U16) {
            prefix = "mOutputU16Buffer";
            length = pixels * 6;
        }
        const std::string name = DumpDir() + prefix + timeTag + ".bin";
        const bool ok = WriteFile(name.c_str(), packed, length) == 0;
        // Three of the success lines are at level E, as the system has always logged them.
        if (in.format == IMG_FORMAT_NV12) {
            if (ok) {
                VLOGI_FN(kTag, kFn, "NV12 mOutputU8Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(kTag, kFn, "NV12 WriteFile Failed!");
            }
        } else if (in.format == IMG_FORMAT_NV21) {
            if (ok) {
                VLOGE_FN(kTag, kFn, "NV21 mOutputU8Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(kTag, kFn, "NV21 WriteFile Failed!");
            }
        } else if (in.format == IMG_FORMAT_RGB_U16) {
            if (ok) {
                VLOGE_FN(kTag, kFn, "mOutputU16Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(kTag, kFn, "WriteFile Failed!");
            }
        } else {
            if (ok) {
                VLOGE_FN(kTag, kFn, "mOutputU8Buffer WriteFile Sucess!");
            } else {
                VLOGE_FN(kTag, kFn, "WriteFile Failed!");
            }
        }
    }
    step.Done();
}

uint32_t CDeMoireAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    return RC_OK;
}

}  // namespace PLQ
