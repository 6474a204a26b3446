// The text super-resolution plug-in: enhances the luma plane of an NV12 or NV21 frame with a
// size-keeping network (float or quantised, chosen by its settings) and copies the chroma
// plane unchanged.
#pragma once

#include <cstdint>

#include "algo/AlgoTable.h"
#include "algo/CPluginAlgo.h"
#include "algo/PluginNetSizes.h"
#include "config/AlgoSettings.h"
#include "nn/NetInitParam.h"

namespace PLQ {

class CTextSRAlgo : public CTextSRAlgoBase, private PluginNetSizes {
  public:
    CTextSRAlgo() : PluginNetSizes(SettingsFileOf(ALGO_TYPE_TEXT_SR), 488, 488, 1, 488, 488, 1) {}
    ~CTextSRAlgo() override = default;

    uint32_t Init(const AlgoInitParam* param) override;
    uint32_t Process(AlgoProcessParm* param) override;
    uint32_t Deinit() override;

    uint32_t CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam);

  private:
    TextSRSettings settings;
};

}  // namespace PLQ
