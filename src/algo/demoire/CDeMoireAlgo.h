// The moiré-removal plug-in: runs a size-keeping network over an NV12 or NV21 frame. The
// settings item "ImgChannel" says which the model takes: 1, the luma path (the mirror-padded
// luma plane as the network source, the chroma plane copied), or 3, the colour path (the
// frame as mirror-padded packed RGB, the network's RGB result converted back into the frame).
#pragma once

#include <cstdint>
#include <string>

#include "algo/AlgoTable.h"
#include "algo/CPluginAlgo.h"
#include "algo/PluginNetSizes.h"
#include "config/AlgoSettings.h"
#include "nn/NetInitParam.h"

namespace PLQ {

class PluginWorkBuffers;

class CDeMoireAlgo : public CDeMoireAlgoBase, private PluginNetSizes {
  public:
    CDeMoireAlgo() : PluginNetSizes(SettingsFileOf(ALGO_TYPE_DEMOIRE), 488, 488, 1, 488, 488, 1) {}
    ~CDeMoireAlgo() override = default;

    uint32_t Init(const AlgoInitParam* param) override;
    uint32_t Process(AlgoProcessParm* param) override;
    uint32_t Deinit() override;

    uint32_t CallNetEngine(AlgoProcessParm* param, uint32_t* npuTaskNum, NetInitParam* initParam);

  private:
    void DumpRawOutput(const AlgoImage& in, const AlgoImage& out, PluginWorkBuffers& bufs,
                       const std::string& timeTag, bool colour);

    DeMoireSettings settings;
};

}  // namespace PLQ
