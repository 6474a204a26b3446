#include "algo/textsr/CTextSRAlgo.h"

#include <memory>
#include <string>

#include "algo/LumaFrame.h"
#include "algo/NVFrameDump.h"
#include "algo/PluginFactory.h"
#include "algo/PluginInit.h"
#include "algo/PluginNetwork.h"
#include "algo/PluginProcess.h"
#include "algo/PluginWorkBuffers.h"
#include "config/TextSRConfig.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/FileIO.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/TimeTag.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CTextSRAlgo";
}

std::shared_ptr<CPluginAlgo> CreateTextSRAlgo() {
    return MakePlugin<CTextSRAlgo>();
}

uint32_t CTextSRAlgo::Init(const AlgoInitParam* param) {
    return InitPluginSettings<TextSRConfig>(kTag, param, configFileName, "TextSR", settings, [this] {
        TakePatchSizes(settings);
        UpdateNetSizes();
        VLOGI_FN(kTag, "Init",
                 "TEXT SR inputNetHeight = %d, inputNetWidth = %d, inputNetSize = %d outputNetHeight = %d "
                 "outputNetWidth %d outputNetSize %d ",
                 inputNetHeight, inputNetWidth, inputNetSize, outputNetHeight, outputNetWidth, outputNetSize);
    });
}

uint32_t CTextSRAlgo::Process(AlgoProcessParm* param) {
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    auto prepare = [this](NetInitParam& initParam) {
        FillNetShape(initParam, "input", "output");
        const uint8_t quant = static_cast<uint8_t>(settings.quantitativeNetwork.value);
        initParam.quantitativeNetwork = quant != 0;
        VLOGI_FN(kTag, "Process", "Text SR initParam.quantitativeNetwork %d", quant);
    };
    return RunProcessSteps(kTag, "CTextSRAlgo_Process", "__TextSRCallNetEngine__", *this, param, prepare);
}

uint32_t CTextSRAlgo::CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam) {
    VLOGI(kTag, "Enter CallNetEngine");
    if (CheckNetCallArgs(kTag, param, npuTaskNum, initParam) != RC_OK) {
        return RC_NullPointer;
    }
    const AlgoImage& in = *param->inputImg;
    const AlgoImage& out = *param->outputImg;
    const auto [width, height, overrideW, overrideH, borderW, borderH, sampleBytes] =
        NetCallSizesOf(in, settings);
    const int32_t strideWidth = static_cast<int32_t>(in.strideWidth);
    VLOGI(kTag, "chan %d", 1);
    VLOGI(kTag, "width = %d, height = %d, strideWidth = %d, strideHeight = %d, chan = %d ", width, height,
          strideWidth, static_cast<int32_t>(in.strideHeight), 1);
    VLOGI(kTag, "overrideW = %d, overrideH = %d, borderW = %d, borderH = %d", overrideW, overrideH, borderW,
          borderH);

    // The frames are checked before anything is allocated for them.
    uint32_t ret = CheckLumaFrames(
        kTag, in, out,
        {overrideW, overrideH, inputNetWidth, inputNetHeight, outputNetWidth, outputNetHeight});
    if (ret != RC_OK) {
        return ret;
    }
    PluginWorkBuffers bufs;
    const int64_t lumaBytes = sampleBytes * strideWidth * height;
    ret = bufs.Allocate(kTag,
                        {sampleBytes * (overrideH + static_cast<int64_t>(height)) *
                             (overrideW + static_cast<int64_t>(strideWidth)),
                         lumaBytes, lumaBytes, sampleBytes * overrideW * overrideH},
                        "srcPad srcRGBPaddingBuf, dst dstRGBBuf");
    if (ret != RC_OK) {
        return ret;
    }
    ret = bufs.Zero(kTag, sampleBytes * overrideW * borderH);
    if (ret != RC_OK) {
        return ret;
    }
    ret = PadLumaPlane(kTag, bufs.srcRGBPaddingBuf.get(), in, overrideW, overrideH);
    if (ret != RC_OK) {
        return ret;
    }

    // One tag names every dump of this call; without dumps there is nothing to name.
    const bool dump = GetDebugSwitches().dumpFile;
    const std::string timeTag = dump ? MakeTimeTag() : std::string();
    if (dump) {
        const std::string name = DumpDir() + "TEXTSR_paddingY_patchW_" + std::to_string(width + overrideW) +
                                 "_patchH_" + std::to_string(height + overrideH) + ".yuv";
        if (WriteFile(name.c_str(), bufs.srcRGBPaddingBuf.get(),
                      (height + overrideH) * (width + overrideW)) != 0) {
            VLOGE(kTag, "write file failed");
        }
    }
    DumpInputFrame(kTag, in, timeTag, "TEXTSR_input", "TEXTSR_input_");

    VLOGI(kTag, "before srcRGBPaddingU8 %p", static_cast<void*>(bufs.srcRGBPaddingBuf.get()));
    const std::string modelPath = settings.modelPath.value;
    const std::string modelName =
        initParam->quantitativeNetwork ? settings.modelNameQuant.value : settings.modelName.value;
    VLOGI(kTag, "Text SR modelName %s", modelName.c_str());

    FillNetJob(*initParam, bufs,
               {width, height, out.data, static_cast<int32_t>(out.strideWidth), modelPath, modelName, 1.0f});

    std::unique_ptr<NetWork> network;
    ret = RunPluginNetwork(kTag, network, npuTaskNum, initParam,
                           {"_InitTextSRNets_", "_RunTextSRNets_", "RunPelunNets"});
    if (ret != RC_OK) {
        return ret;
    }
    // NV21 frames get their chroma like NV12 frames, so every output is a whole frame.
    ret = CopyChromaPlane(kTag, in, out);
    if (ret != RC_OK) {
        return ret;
    }
    DumpOutputFrame(kTag, in, out, timeTag, "TEXTSR_mOutput", "TEXTSR_Output");

    VLOGI(kTag, "NNAdapterProcess End");
    network.reset();
    return RC_OK;
}

uint32_t CTextSRAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    return RC_OK;
}

}  // namespace PLQ
