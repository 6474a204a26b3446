#include "algo/textsr/CTextSRAlgo.h"

#include <memory>
#include <new>
#include <string>

#include "algo/LumaFrame.h"
#include "algo/NVFrameDump.h"
#include "algo/PluginInit.h"
#include "algo/PluginNetwork.h"
#include "algo/PluginStep.h"
#include "algo/PluginWorkBuffers.h"
#include "api/ResultCode.h"
#include "config/TextSRConfig.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/FileIO.h"
#include "util/Log.h"
#include "util/TimeTag.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CTextSRAlgo";
}

std::shared_ptr<CPluginAlgo> CreateTextSRAlgo() {
    try {
        return std::make_shared<CTextSRAlgo>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint32_t CTextSRAlgo::Init(const AlgoInitParam* param) {
    return InitPluginSettings<TextSRConfig>(kTag, param, configFileName, "TextSR", settings, [this] {
        outputNetHeight = settings.netOutputH.value;
        outputNetWidth = settings.netOutputW.value;
        inputNetHeight = settings.netInputH.value;
        inputNetWidth = settings.netInputW.value;
        inputNetSize = inputNetWidth * inputNetHeight * batchCount * inputChannel;
        outputNetSize = outputNetWidth * outputNetHeight * batchCount * outputChannel;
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
    PluginStep process(kTag, "CTextSRAlgo_Process");
    NetInitParam initParam;
    uint32_t npuTaskNum = 1;
    initParam.inputNetHeight = inputNetHeight;
    initParam.inputNetWidth = inputNetWidth;
    initParam.inputChannel = inputChannel;
    initParam.chan = outputChannel;
    initParam.outputNetHeight = outputNetHeight;
    initParam.outputNetWidth = outputNetWidth;
    initParam.inputTensorName = "input";
    initParam.outputTensorName = "output";
    const uint8_t quant = static_cast<uint8_t>(settings.quantitativeNetwork.value);
    initParam.quantitativeNetwork = quant != 0;
    VLOGI(kTag, "Text SR initParam.quantitativeNetwork %d", quant);

    PluginStep call(kTag, "__TextSRCallNetEngine__");
    const uint32_t ret = CallNetEngine(param, &npuTaskNum, &initParam);
    if (ret != RC_OK) {
        VLOGE(kTag, "CallNetEngine Error");
        return ret;
    }
    call.Done();
    process.Done();
    return RC_OK;
}

uint32_t CTextSRAlgo::CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam) {
    VLOGI(kTag, "Enter CallNetEngine");
    if (param == nullptr || param->inputImg == nullptr || param->outputImg == nullptr ||
        param->inputImg->data == nullptr || param->outputImg->data == nullptr || npuTaskNum == nullptr ||
        initParam == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    const AlgoImage& in = *param->inputImg;
    const AlgoImage& out = *param->outputImg;
    const int32_t width = static_cast<int32_t>(in.width);
    const int32_t height = static_cast<int32_t>(in.height);
    const int32_t strideWidth = static_cast<int32_t>(in.strideWidth);
    const int32_t overrideW = settings.overrideW.value;
    const int32_t overrideH = settings.overrideH.value;
    const int32_t borderW = overrideW / 2;
    const int32_t borderH = overrideH / 2;
    const int64_t sampleBytes = in.format == IMG_FORMAT_RGB_U16 ? 2 : 1;
    VLOGI(kTag, "chan %d", 1);
    VLOGI(kTag, "width = %d, height = %d, strideWidth = %d, strideHeight = %d, chan = %d ", width, height,
          strideWidth, static_cast<int32_t>(in.strideHeight), 1);
    VLOGI(kTag, "overrideW = %d, overrideH = %d, borderW = %d, borderH = %d", overrideW, overrideH, borderW,
          borderH);

    PluginWorkBuffers bufs;
    const int64_t lumaBytes = sampleBytes * strideWidth * height;
    if (!bufs.Allocate({sampleBytes * (overrideH + static_cast<int64_t>(height)) *
                            (overrideW + static_cast<int64_t>(strideWidth)),
                        lumaBytes, lumaBytes, sampleBytes * overrideW * overrideH})) {
        VLOGE(kTag, "srcPad srcRGBPaddingBuf, dst dstRGBBuf");
        return RC_Error;
    }
    uint32_t ret = bufs.Zero(kTag, sampleBytes * overrideW * borderH);
    if (ret != RC_OK) {
        return ret;
    }
    ret = CheckLumaFrames(
        kTag, in, out,
        {overrideW, overrideH, inputNetWidth, inputNetHeight, outputNetWidth, outputNetHeight});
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

    initParam->width = width;
    initParam->height = height;
    initParam->srcBuffer = bufs.srcRGBPaddingBuf.get();
    initParam->dstStride = static_cast<int32_t>(out.strideWidth);
    initParam->dstBuffer = out.data;
    initParam->dsTmpBuffer = bufs.dsTmpBuffer.get();
    initParam->dsTmpBufferSize = static_cast<int32_t>(bufs.sizes.dsTmp);
    initParam->modelName = modelName;
    initParam->modelPath = modelPath;
    initParam->inOutRatio = 1.0f;

    std::unique_ptr<NetWork> network = CreatePluginNetwork(kTag);
    if (!network) {
        return RC_AllocFailed;
    }
    ret = InitAndRunNetwork(kTag, *network, npuTaskNum, initParam, "_InitTextSRNets_", "_RunTextSRNets_",
                            "RunPelunNets");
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
