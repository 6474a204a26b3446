// RGB super-resolution plug-in: enlarges a frame by an integer factor with a network that
// works on packed RGB. Per frame it converts the input to RGB (NV12 on the GPU, NV21 on the
// CPU, a channel swap for 16-bit RGB), mirror-pads it, runs the tiling engine into an RGB
// buffer and converts that buffer into the caller's output frame. The settings groups
// "TeleQuad" (teleMode 1) and "TeleRemosaic" (teleMode 2) choose the model, the quantisation
// and the additional parameter channels.
#pragma once

#include <cstdint>
#include <string>

#include "algo/AlgoTable.h"
#include "algo/CPluginAlgo.h"
#include "algo/PluginNetSizes.h"
#include "config/AlgoSettings.h"
#include "nn/NetInitParam.h"

namespace PLQ {

class CRgbSRAlgo : public CRgbSRAlgoBase, private PluginNetSizes {
  public:
    CRgbSRAlgo() : PluginNetSizes(SettingsFileOf(ALGO_TYPE_RGB_SR), 488, 488, 3, 976, 976, 3) {}
    ~CRgbSRAlgo() override = default;

    uint32_t Init(const AlgoInitParam* param) override;
    uint32_t Process(AlgoProcessParm* param) override;
    uint32_t Deinit() override;

    uint32_t CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam);
    // Fills additionalParam from a group's "ParamValue": numbers separated by spaces (only
    // " " separates), each read like std::stof from its token's start, at most ten. Slots
    // beyond the last number keep their values. RC_InvalidArgument after an E line when the
    // text holds no number or a token does not begin with one.
    uint32_t SpilteAdditionParamValue(const std::string& text);

    const RgbSRSettings& Settings() const { return settings; }
    const float* AdditionalParam() const { return additionalParam; }

  private:
    // The settings group of a tele mode, null for a mode without one.
    const RgbSRModeSettings* ModeGroup(int32_t teleMode) const;

    RgbSRSettings settings;
    int32_t additionalParamChannel = 0;
    bool hasAdditionalParam = false;
    float additionalParam[kMaxAdditionalParams] = {};
};

}  // namespace PLQ
