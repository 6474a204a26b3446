/*
 * Runs a network that takes a frame as RGB, with optional extra parameter channels, and writes its
 * result to an output frame that may be larger. Init only reads and checks the settings, because
 * the channel counts depend on the teleMode each Process call brings. Process derives sizes and
 * parameters into members, and RunProcessSteps passes them as a job to CallNetEngine, which
 * converts, pads, runs the network and converts back. Since Process rewrites those members, calls
 * on one instance must not overlap.
 */
#include "algo/rgbsr/CRgbSRAlgo.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "algo/MirrorPadding.h"
#include "algo/PluginFactory.h"
#include "algo/PluginInit.h"
#include "algo/PluginNetwork.h"
#include "algo/PluginProcess.h"
#include "algo/PluginStep.h"
#include "algo/PluginWorkBuffers.h"
#include "algo/rgbsr/RgbSRFrames.h"
#include "config/RgbSRConfig.h"
#include "config/SettingsCheck.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/FileIO.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/TimeTag.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "CRgbSRAlgo";
constexpr const char* kFn = "CallNetEngine";

}  // namespace

std::shared_ptr<CPluginAlgo> CreateRgbSRAlgo() {
    return MakePlugin<CRgbSRAlgo>();
}

uint32_t CRgbSRAlgo::Init(const AlgoInitParam* param) {
    VLOG_ENTER(kTag, "Init");
    if (param == nullptr || param->configPath == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    PluginStep step(kTag, "__Init__");
    const std::string path = std::string(param->configPath) + configFileName;
    {
        // The inner block destroys the reader as soon as parsing ends, before the settings are
        // checked.
        RgbSRConfig reader(path);
        const uint32_t ret = reader.Parse(settings);
        if (ret != RC_OK) {
            VLOGE(kTag, "read xml fail! ret = %s", ResultCodeName(ret));
            return RC_InitFailed;
        }
    }
    // Runs on the parsed values, so it has to follow a successful Parse. A failure here and a
    // failed read both reach the caller as RC_InitFailed; only the log tells them apart.
    if (CheckRgbSRSettings(kTag, path, settings) != RC_OK) {
        return RC_InitFailed;
    }
    step.Done();
    return RC_OK;
}

// The result points into `settings`, so it is valid only as long as the plug-in lives. Null means
// that the mode has no group: Process then skips the parameters, and CallNetEngine refuses the
// call before it creates a network.
const RgbSRModeSettings* CRgbSRAlgo::ModeGroup(int32_t teleMode) const {
    if (teleMode == TELE_MODE_QUAD) {
        return &settings.teleQuad;
    }
    if (teleMode == TELE_MODE_REMOSAIC) {
        return &settings.teleRemosaic;
    }
    return nullptr;
}

// Splits a space-separated list into additionalParam from slot 0 on. For "1.5  2" the first number
// spans positions 0 to 3, the search resumes at 3, skips both spaces and finds 2 at position 5,
// which ends the text. Numbers beyond the last slot are ignored. An error can come after earlier
// slots have been overwritten.
uint32_t CRgbSRAlgo::SpilteAdditionParamValue(const std::string& text) {
    if (text.empty()) {
        VLOGE(kTag, "addition param has no value");
        return RC_InvalidArgument;
    }
    size_t pos = 0;
    int32_t slot = 0;
    while (slot < kMaxAdditionalParams) {
        const size_t start = text.find_first_not_of(' ', pos);
        if (start == std::string::npos) {
            break;  // only spaces after the last number
        }
        // The character at `start` is known not to be a space, so the search can begin one past
        // it.
        size_t end = text.find(' ', start + 1);
        if (end == std::string::npos) {
            end = text.size();
        }
        // As std::stof: leading white space skipped, the longest number prefix taken.
        const char* begin = text.c_str() + start;
        char* stop = nullptr;
        // strtof sets errno on a range error but does not clear it on success, so an old ERANGE
        // would otherwise reject a good number.
        errno = 0;
        const float value = std::strtof(begin, &stop);
        // `stop` still at `begin` means that no digits were read, as with "abc". ERANGE catches
        // values a float cannot hold, such as "1e50". Text after a number is accepted: "2x" gives
        // 2.
        if (stop == begin || errno == ERANGE) {
            VLOGE(kTag, "addition param \"%s\" is not a number", text.substr(start, end - start).c_str());
            return RC_InvalidArgument;
        }
        // "nan" and "inf" convert, but no network input can hold them.
        if (!std::isfinite(value)) {
            VLOGE(kTag, "addition param \"%s\" is not a finite number",
                  text.substr(start, end - start).c_str());
            return RC_InvalidArgument;
        }
        additionalParam[slot++] = value;
        // The last number ended the text, so there is nothing left to search.
        if (end >= text.size()) {
            break;
        }
        pos = end;
    }
    // Reached with no slot filled only when the text consists of spaces, as a bad number has
    // already returned.
    if (slot == 0) {
        VLOGE(kTag, "addition param has no value");
        return RC_InvalidArgument;
    }
    return RC_OK;
}

uint32_t CRgbSRAlgo::Process(AlgoProcessParm* param) {
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    // Taken from the settings on each call, together with the output channel count, so that
    // UpdateNetSizes below works on current values.
    TakePatchSizes(settings);
    outputChannel = settings.netOutputChannel.value;
    // For a mode without a group the input channels and parameters keep their earlier values; no
    // network sees them, as CallNetEngine returns first.
    if (const RgbSRModeSettings* group = ModeGroup(param->teleMode)) {
        const int32_t extra = group->additionalParamChannel.value;
        // The parameter values have ten slots here and in the engine.
        if (extra > kMaxAdditionalParams) {
            VLOGE(kTag, "AdditionalParamChannel %d is more than the %d parameter slots", extra,
                  kMaxAdditionalParams);
            return RC_InvalidArgument;
        }
        // The parameters travel as additional input channels: ImgChannel 3 with two parameters
        // makes a five-channel input.
        inputChannel = group->imgChannel.value + extra;
        // A count of zero or less means no parameters, and the job is then given a channel count
        // of 0.
        hasAdditionalParam = extra >= 1;
        additionalParamChannel = hasAdditionalParam ? extra : 0;
        // Parsed even when `extra` is 0, so a group whose value holds no number fails the call.
        // The parser's RC_InvalidArgument becomes RC_Error here.
        if (SpilteAdditionParamValue(group->paramValue.value) != RC_OK) {
            VLOGE(kTag, "SpilteAdditionParamValue failed: %s \"%s\" of %s", group->paramValue.key.c_str(),
                  group->paramValue.value.c_str(),
                  (param->teleMode == TELE_MODE_QUAD ? settings.teleQuadKey : settings.teleRemosaicKey)
                      .key.c_str());
            return RC_Error;
        }
    }
    // Has to follow the channel counts: five channels over a 488 by 488 patch give 1190720
    // elements.
    UpdateNetSizes();

    auto prepare = [this](NetInitParam& initParam) {
        FillNetShape(initParam, "Placeholder", "output");
        initParam.additionalParamChannel = additionalParamChannel;
        if (hasAdditionalParam && additionalParamChannel >= 1) {
            // Stays inside both arrays, because a count above kMaxAdditionalParams was refused
            // before it could be stored.
            for (int32_t i = 0; i < additionalParamChannel; ++i) {
                initParam.additionalParam[i] = additionalParam[i];
            }
        }
    };
    return RunProcessSteps(kTag, "CRgbSRAlgo_Process", "__RgbSRCallNetEngine__", *this, param, prepare);
}

uint32_t CRgbSRAlgo::CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam) {
    VLOG_ENTER(kTag, "CallNetEngine");
    if (CheckNetCallArgs(kTag, param, npuTaskNum, initParam) != RC_OK) {
        return RC_NullPointer;
    }
    const AlgoImage& in = *param->inputImg;
    const AlgoImage& out = *param->outputImg;
    // The names bind by position, so they must keep the order of the fields in NetCallSizes. The
    // borders are half the overrides.
    const auto [inW, inH, overrideW, overrideH, borderW, borderH, sampleBytes] = NetCallSizesOf(in, settings);
    const auto inStride = static_cast<int32_t>(in.strideWidth);
    const auto outW = static_cast<int32_t>(out.width);
    const auto outH = static_cast<int32_t>(out.height);
    // Bytes of one pixel: a 16-bit frame with three channels gives 2 × 3 = 6.
    const int64_t cm = sampleBytes * static_cast<int64_t>(in.channel);
    // A negative width (a field above INT32_MAX) must not reach the division.
    const int64_t scale = inW <= 0 ? 0 : outW / inW;

    // The frames are checked before anything is allocated for them.
    uint32_t ret = RC_OK;
    const bool supported =
        in.format == IMG_FORMAT_NV12 || in.format == IMG_FORMAT_NV21 || in.format == IMG_FORMAT_RGB_U16;
    // Looked up early for the checks, although a missing group is reported only after the padding
    // step.
    const RgbSRModeSettings* group = ModeGroup(param->teleMode);
    if (supported) {
        // The group's channel count; with no group the network call is refused below.
        const int32_t imgChannel = group != nullptr ? group->imgChannel.value : 3;
        ret = CheckRgbSRFrames(kTag, in, out, imgChannel, overrideW, overrideH);
        if (ret != RC_OK) {
            return ret;
        }
        // A quantised network is fed 8-bit samples; refused before anything is converted.
        if (group != nullptr && in.format == IMG_FORMAT_RGB_U16 &&
            static_cast<uint8_t>(group->quantNet.value) != 0) {
            VLOGE(kTag,
                  "quantised model %s takes 8-bit frames only: 16-bit RGB needs QuantNet 0 (teleMode %d)",
                  group->quantModeName.value.c_str(), param->teleMode);
            return RC_InvalidArgument;
        }
    }
    // A frame of another format is dumped and then refused at the padding step; nothing is
    // allocated for it, as its fields describe no layout the buffer sizes could rest on.
    PluginWorkBuffers bufs;
    // The last size is for the corner buffer, the overlap scaled up to the output: overrides of 24
    // by 24, a scale of 2 and three bytes a pixel give 3 × 48 × 48 = 6912 bytes. The scale is a
    // whole-number division, so an output narrower than the input makes it 0, and Allocate refuses
    // the empty buffer that results.
    if (supported) {
        ret = bufs.Allocate(
            kTag,
            {BufferBytes({cm, overrideW + static_cast<int64_t>(inW), overrideH + static_cast<int64_t>(inH)}),
             BufferBytes({cm, outW, outH}), BufferBytes({cm, inH, inW}),
             BufferBytes({cm, overrideW, overrideH, scale, scale})},
            "srcPad srcPaddingBuf, dst dstBuf");
        if (ret != RC_OK) {
            return ret;
        }
        // The count of 0 leaves the corner buffer as allocated; only dstRGBBuf is cleared.
        ret = bufs.Zero(kTag, 0);
        if (ret != RC_OK) {
            return ret;
        }
    }

    // One tag names every dump of this call; without dumps there is nothing to name.
    const bool dump = GetDebugSwitches().dumpFile;
    const std::string timeTag = dump ? MakeTimeTag() : std::string();
    {
        PluginStep step(kTag, "DumpRGBSRinput");
        if (dump) {
            const std::string name = DumpDir() + "RGBSR_input_" + timeTag + "_" + std::to_string(inW) + "_" +
                                     std::to_string(inH) + "_" + std::to_string(inStride) + ".yuv";
            // A dump that fails is logged and the call goes on.
            if (WriteFile(name.c_str(), in.data, static_cast<int32_t>(in.size)) != 0) {
                VLOGE(kTag, "dump input img Failed!");
            }
        }
        step.Done();
    }

    // The RGB rows go to srcRGBBuf without borders. The padding step reads them from there and
    // writes srcRGBPaddingBuf, which is the buffer the engine gets as its source.
    ret = ConvertInputToRGB(kTag, in, bufs.srcRGBBuf.get());
    if (ret != RC_OK) {
        return ret;
    }
    {
        PluginStep step(kTag, "_MirrorPadding_");
        int32_t padded = 0;
        if (in.format == IMG_FORMAT_NV12 || in.format == IMG_FORMAT_NV21) {
            padded = MirrorPadding(bufs.srcRGBPaddingBuf.get(), bufs.srcRGBBuf.get(), inW, inH, borderW,
                                   borderH, overrideW, overrideH);
        } else if (in.format == IMG_FORMAT_RGB_U16) {
            // The buffers are byte arrays, so the casts make the padding move whole 16-bit
            // samples. The widths and borders stay in pixels; the second byte of each sample is
            // already in the allocated size through `cm`.
            padded = MirrorPadding(reinterpret_cast<uint16_t*>(bufs.srcRGBPaddingBuf.get()),
                                   reinterpret_cast<const uint16_t*>(bufs.srcRGBBuf.get()), inW, inH, borderW,
                                   borderH, overrideW, overrideH);
        } else {
            VLOGE(kTag, "unsupport img format!");
            return RC_Error;
        }
        if (padded != 0) {
            VLOGE(kTag, " MirrorPadding failed!");
            return RC_Error;
        }
        step.Done();
    }

    // Everything from here on reads the group, so a teleMode without one must stop here.
    if (group == nullptr) {
        VLOGE(kTag, "unsupport photo format");
        return RC_Error;
    }
    // The model choice tests the whole setting, the quantisation flag its low byte.
    const int32_t quantNet = group->quantNet.value;
    // QuantNet 0 selects the float model, any other value the quantised one.
    const std::string modelName = quantNet == 0 ? group->floatModeName.value : group->quantModeName.value;
    const std::string modelPath = settings.modelPath.value;
    initParam->quantitativeNetwork = static_cast<uint8_t>(quantNet) != 0;
    VLOGI(kTag, "RGBSR in modelName %s, and modelPath = %s", modelName.c_str(),
          (modelPath + modelName).c_str());

    // The RGB result holds rows of outW pixels; the engine needs this for quantised models.
    FillNetJob(*initParam, bufs,
               {inW, inH, bufs.dstRGBBuf.get(), outW, modelPath, modelName, static_cast<float>(scale)});
    // Set here because FillNetJob covers only the fields the plug-ins share; like the quantisation
    // flag, it must be in the job before the network is initialised.
    initParam->is16Bit = in.format == IMG_FORMAT_RGB_U16;

    // Declared after `bufs`, so on an early return the network is destroyed before the buffers its
    // job points to.
    std::unique_ptr<NetWork> network;
    ret = RunPluginNetwork(kTag, network, npuTaskNum, initParam,
                           {"_InitRgbSRNets_", "_RunRgbSRNets_", "RunRGBSRNets"});
    if (ret != RC_OK) {
        return ret;
    }
    // The last argument is true for a float model, matching the value the moiré plug-in passes for
    // its own. The input's format selects the conversion, so the output frame is written in the
    // layout the input came in.
    ret = WriteOutputFromRGB(kTag, in, out, bufs.dstRGBBuf.get(), !initParam->quantitativeNetwork);
    if (ret != RC_OK) {
        return ret;
    }

    // Comes after the conversion, so the file shows the finished output frame and not the RGB
    // result. A failed write does not change the return code.
    if (dump) {
        VLOGI_FN(kTag, kFn, "NV Output mEnableDump enter");
        const std::string name = DumpDir() + "RGBSR_mOutput" + timeTag + ".yuv";
        if (WriteFile(name.c_str(), out.data, static_cast<int32_t>(out.size)) != 0) {
            VLOGE_FN(kTag, kFn, "dump rgbSR output failed, fileName = %s", name.c_str());
        }
    }
    // Released only now that the output has been written; the failure paths above leave this to
    // the pointer's destructor.
    network.reset();
    return RC_OK;
}

// Networks and work buffers live within a single CallNetEngine, so there is nothing left to free
// here.
uint32_t CRgbSRAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    return RC_OK;
}

}  // namespace PLQ
