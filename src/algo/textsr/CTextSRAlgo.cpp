/*
 * Adapts the text network to the shared plug-in helpers, which do the actual work. Init loads the
 * settings and derives the network sizes from them; Process supplies a callback that completes the
 * network parameters; CallNetEngine describes the model, sizes, dump names and step names in a
 * LumaNetCall. Init must therefore come first, since the later calls read the settings and sizes
 * it leaves in the object.
 */
#include "algo/textsr/CTextSRAlgo.h"

#include <memory>
#include <string>

#include "algo/LumaNetCall.h"
#include "algo/PluginFactory.h"
#include "algo/PluginInit.h"
#include "algo/PluginProcess.h"
#include "config/TextSRConfig.h"
#include "util/Log.h"
#include "util/ResultCode.h"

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
        // Logged last so that the line shows the sizes as both calls above left them.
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
        // Any value that is nonzero after narrowing to eight bits selects the quantised network.
        const uint8_t quant = static_cast<uint8_t>(settings.quantitativeNetwork.value);
        initParam.quantitativeNetwork = quant != 0;
        VLOGI_FN(kTag, "Process", "Text SR initParam.quantitativeNetwork %d", quant);
    };
    return RunProcessSteps(kTag, "CTextSRAlgo_Process", "__TextSRCallNetEngine__", *this, param, prepare);
}

uint32_t CTextSRAlgo::CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam) {
    LumaNetCall call;
    call.tag = kTag;
    call.net = {settings.overrideW.value, settings.overrideH.value, inputNetWidth,
                inputNetHeight,           outputNetWidth,           outputNetHeight};
    call.lumaChannelLines = true;
    call.paddedLumaDump = "TEXTSR_paddingY";
    call.inputDumpNV12 = "TEXTSR_input";
    call.inputDumpNV21 = "TEXTSR_input_";
    call.outputDumpNV12 = "TEXTSR_mOutput";
    call.outputDumpNV21 = "TEXTSR_Output";
    call.modelPath = settings.modelPath.value;
    // The choice is read from initParam, not from the settings, so the model name matches the flag
    // that goes to the network with it. A null initParam selects the float model's name.
    const bool quant = initParam != nullptr && initParam->quantitativeNetwork;
    call.modelName = quant ? settings.modelNameQuant.value : settings.modelName.value;
    call.modelLine = "Text SR";
    call.steps = {"_InitTextSRNets_", "_RunTextSRNets_", "RunPelunNets"};
    return CallLumaNet(call, param, npuTaskNum, initParam);
}

// Nothing is released here; the settings go with the object itself.
uint32_t CTextSRAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    return RC_OK;
}

}  // namespace PLQ
