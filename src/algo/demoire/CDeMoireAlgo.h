// The moiré-removal plug-in: runs a size-keeping luma network over an NV12 or NV21 frame
// (its mirror-padded luma plane as the network source) and copies the chroma plane, so the
// output is a whole frame.
#pragma once

#include <cstdint>
#include <string>

#include "algo/CPluginAlgo.h"
#include "config/AlgoSettings.h"
#include "nn/NetInitParam.h"

namespace PLQ {

class PluginWorkBuffers;

class CDeMoireAlgo : public CDeMoireAlgoBase {
  public:
    CDeMoireAlgo() = default;
    ~CDeMoireAlgo() override = default;

    uint32_t Init(const AlgoInitParam* param) override;
    uint32_t Process(AlgoProcessParm* param) override;
    uint32_t Deinit() override;

    uint32_t CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam);

  private:
    void DumpRawOutput(const AlgoImage& in, const AlgoImage& out, PluginWorkBuffers& bufs,
                       const std::string& timeTag);

    int32_t batchCount = 1;
    DeMoireSettings settings;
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
