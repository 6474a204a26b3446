// RGB super-resolution plug-in. It reads its settings at initialisation; frame processing
// is not part of this build yet and reports RC_NoImplementation.
#pragma once

#include <cstdint>

#include "algo/CPluginAlgo.h"
#include "config/AlgoSettings.h"

namespace PLQ {

class CRgbSRAlgo : public CRgbSRAlgoBase {
  public:
    CRgbSRAlgo() = default;
    ~CRgbSRAlgo() override = default;

    uint32_t Init(const AlgoInitParam* param) override;
    uint32_t Process(AlgoProcessParm* param) override;
    uint32_t Deinit() override;

    const RgbSRSettings& Settings() const { return settings; }

  private:
    int32_t batchCount = 1;
    RgbSRSettings settings;
    const char* configFileName = "rgbSRconfig.xml";
};

}  // namespace PLQ
