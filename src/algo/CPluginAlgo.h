// Interface of the algorithm plug-ins, and one factory per plug-in type.
#pragma once

#include <cstdint>
#include <memory>

#include "VareloAlgoInterface.h"

namespace PLQ {

class CPluginAlgo {
  public:
    virtual ~CPluginAlgo() = default;
    virtual uint32_t Init(const AlgoInitParam* param) = 0;
    virtual uint32_t Process(AlgoProcessParm* param) = 0;
    virtual uint32_t Deinit() = 0;
};

class CTextSRAlgoBase : public CPluginAlgo {};
class CRgbSRAlgoBase : public CPluginAlgo {};
class CDeMoireAlgoBase : public CPluginAlgo {};

// Each factory creates the plug-in and its control block in one allocation; empty when
// that allocation fails.
std::shared_ptr<CPluginAlgo> CreateTextSRAlgo();
std::shared_ptr<CPluginAlgo> CreateRgbSRAlgo();
std::shared_ptr<CPluginAlgo> CreateDeMoireAlgo();

}  // namespace PLQ
