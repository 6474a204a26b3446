/*
 * Describes the moiré-removal network call and leaves the frame work to CallLumaNet. Init reads
 * the settings into the instance and derives the patch, channel and element counts; Process puts
 * these into a job and, through RunProcessSteps, comes back into CallNetEngine with it.
 * CallNetEngine then fills a LumaNetCall, with callbacks for the settings check and the raw output
 * dump. The model's path, name and channel count come from the settings, so Init has to succeed
 * before Process is called.
 */
#include "algo/demoire/CDeMoireAlgo.h"

#include <memory>
#include <string>

#include "algo/LumaNetCall.h"
#include "algo/PluginFactory.h"
#include "algo/PluginInit.h"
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

namespace PLQ {

namespace {
constexpr const char* kTag = "CDeMoireAlgo";
constexpr const char* kFn = "CallNetEngine";
}  // namespace

std::shared_ptr<CPluginAlgo> CreateDeMoireAlgo() {
    return MakePlugin<CDeMoireAlgo>();
}

uint32_t CDeMoireAlgo::Init(const AlgoInitParam* param) {
    // The lambda runs only once the settings have been read and have passed their check, so a
    // refused file leaves the patch sizes and channel counts as they were.
    return InitPluginSettings<DeMoireConfig>(kTag, param, configFileName, "DeMoire", settings, [this] {
        TakePatchSizes(settings);
        // The network's input and output have the channels of the source the path prepares.
        inputChannel = outputChannel = settings.imgChannel.value;
        // Comes last because it multiplies the values set just above. A 488 by 488 patch counts
        // 238144 elements with one channel and 714432 with three.
        UpdateNetSizes();
        VLOGI_FN(kTag, "Init", "inputNetHeight = %d, inputNetWidth = %d, inputNetSize = %d", inputNetHeight,
                 inputNetWidth, inputNetSize);
        VLOGI_FN(kTag, "Init", "outputNetHeight = %d, outputNetWidth = %d outputNetSize = %d",
                 outputNetHeight, outputNetWidth, outputNetSize);
    });
}

uint32_t CDeMoireAlgo::Process(AlgoProcessParm* param) {
    // Tested before any step is opened, so a null call leaves no trace section or timing line.
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    // Capturing `this` is enough, as RunProcessSteps calls the lambda before it returns and does
    // not keep it.
    auto prepare = [this](NetInitParam& initParam) { FillNetShape(initParam, "input", "output"); };
    return RunProcessSteps(kTag, "DeMoireAlgo_Process", "__DeMoireCallNetEngine__", *this, param, prepare);
}

uint32_t CDeMoireAlgo::CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam) {
    const int32_t channels = settings.imgChannel.value;
    LumaNetCall call;
    call.tag = kTag;
    call.net = {settings.overrideW.value, settings.overrideH.value, inputNetWidth,
                inputNetHeight,           outputNetWidth,           outputNetHeight};
    // Any count other than 3 leaves this false, including counts the network cannot take;
    // checkSettings below is what tells those from luma.
    call.colour = channels == kColourChannels;
    call.packedBuffers = true;
    // ImgChannel 2, for example, gives `colour` false just as 1 does, but is turned down here with
    // RC_InvalidArgument. The count is captured by value, so the callback does not depend on the
    // settings when it runs.
    call.checkSettings = [channels] {
        if (channels != kLumaChannels && channels != kColourChannels) {
            VLOGE_FN(kTag, kFn, "ImgChannel = %d: the moire network takes 1 (luma) or 3 (RGB) channels",
                     channels);
            return RC_InvalidArgument;
        }
        if (channels == kColourChannels) {
            VLOGI_FN(kTag, kFn, "DeMoire colour path: packed RGB, 3 channels");
        } else {
            VLOGI_FN(kTag, kFn, "DeMoire luma path: 1 channel, chroma copied");
        }
        return RC_OK;
    };
    call.inputDumpNV12 = "NV12_input";
    call.inputDumpNV21 = "NV21_input_";
    call.outputDumpNV12 = "NV12_mOutput";
    call.outputDumpNV21 = "NV21_Output";
    call.modelPath = settings.modelPath.value;
    call.modelName = settings.modelName.value;
    call.modelLine = "DeMoireAlgo in";
    call.steps = {"InitVareloNets", "__RunDeblurNets__", "RunPelunNets"};
    // A local copy lets the callback hold the flag itself instead of a reference back into `call`,
    // the object that stores the callback.
    const bool colour = call.colour;
    call.afterOutput = [this, colour](const AlgoImage& in, const AlgoImage& out, PluginWorkBuffers& bufs,
                                      const std::string& timeTag) {
        DumpRawOutput(in, out, bufs, timeTag, colour);
    };
    return CallLumaNet(call, param, npuTaskNum, initParam);
}

// Step "NVInput3": on the luma path the output frame with its row padding removed (luma
// rows, then chroma rows, `width` bytes each) at the start of the zero-filled dstRGBBuf; on
// the colour path dstRGBBuf as the network left it (packed RGB). Written at the buffer's
// length for the frame's format.
void CDeMoireAlgo::DumpRawOutput(const AlgoImage& in, const AlgoImage& out, PluginWorkBuffers& bufs,
                                 const std::string& timeTag, bool colour) {
    // Opened even with dumps switched off, so the step is traced and timed for each call that gets
    // here.
    PluginStep step(kTag, "NVInput3");
    if (GetDebugSwitches().dumpFile) {
        VLOGI_FN(kTag, kFn, "Output mEnableDump enter");
        const size_t width = in.width;
        // A 1920 by 1080 frame has 1080 luma and 540 chroma rows, 1620 in all. Zero rows on the
        // colour path skip the copy, which would otherwise overwrite the network's RGB result.
        const size_t rows = colour ? 0 : static_cast<size_t>(in.height) + in.height / 2;
        uint8_t* packed = bufs.dstRGBBuf.get();
        const auto* frame = static_cast<const uint8_t*>(out.data);
        // The second condition stops at the last row that fits whole into dstRGBBuf.
        for (size_t y = 0; y < rows && (y + 1) * width <= static_cast<size_t>(bufs.sizes.dstRGB); ++y) {
            // The source advances by the row stride and the target by the width, which is what
            // drops the padding.
            memcpy_s(packed + y * width, width, frame + y * in.strideWidth, width);
        }
        const int32_t pixels = static_cast<int32_t>(in.height * in.width);
        const char* prefix = "mOutputU8Buffer";
        // Three bytes a pixel, for NV12 and NV21 as well: a 1920 by 1080 frame gives 6220800
        // bytes, of which the packed luma-path frame fills the first 3110400.
        int32_t length = pixels * 3;
        if (in.format == IMG_FORMAT_NV12) {
            prefix = "NV12U8_mOutputBuffer";
        } else if (in.format == IMG_FORMAT_NV21) {
            prefix = "NV21U8_mOutputBuffer";
        } else if (in.format == IMG_FORMAT_RGB_U16) {
            prefix = "mOutputU16Buffer";
            // Three samples of two bytes each.
            length = pixels * 6;
        }
        const std::string name = DumpDir() + prefix + timeTag + ".bin";
        // The result only selects the log line below; a dump that cannot be written does not fail
        // the call.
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

// Nothing to release: the plug-in's own members are settings and sizes, and the work buffers
// belong to a single call.
uint32_t CDeMoireAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    return RC_OK;
}

}  // namespace PLQ
