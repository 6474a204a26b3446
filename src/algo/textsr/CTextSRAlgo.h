// The text super-resolution plug-in: enhances the luma plane of an NV12 or NV21 frame with a
// size-keeping network (float or quantised, chosen by its settings) and copies the chroma
// plane unchanged.
#pragma once

#include <cstdint>

#include "algo/CPluginAlgo.h"
#include "config/AlgoSettings.h"
#include "nn/NetInitParam.h"

namespace PLQ {

class CTextSRAlgo : public CTextSRAlgoBase {
  public:
    CTextSRAlgo() = default;
    ~CTextSRAlgo() override = default;

    uint32_t Init(const AlgoInitParam* param) override;
    uint32_t Process(AlgoProcessParm* param) override;
    uint32_t Deinit() override;

    uint32_t CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam);

  private:
    int32_t batchCount = 1;
    TextSRSettings settings;
    const char* configFileName = "textSRconfig.xml";
    int32_t inputNetHeight = 488;
    int32_t inputNetWidth = 488;
    int32_t inputChannel = 1;
    int32_t inputNetSize = batchCount * 238144;
    int32_t outputChannel = 1;
    int32_t outputNetHeight = 488;
    int32_t outputNetWidth = 488;
    int32_t outputNetSize = batchCount * 238144;
};

}  // namespace PLQ
