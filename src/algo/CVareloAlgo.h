// The object behind each handle: the base work plus one plug-in chosen by algorithm type.
#pragma once

#include <cstdint>
#include <memory>

#include "VareloAlgoInterface.h"
#include "algo/CBaseAlgo.h"
#include "algo/CPluginAlgo.h"

namespace PLQ {

class CVareloAlgo : public CBaseAlgo {
  public:
    explicit CVareloAlgo(const MySession& sessionSettings);
    ~CVareloAlgo() override;

    // These take the exported records; they hide the base operations of the same names.
    uint32_t Init(const AlgoInitParam* param);
    uint32_t Process(AlgoProcessParm* param);
    uint32_t Deinit() override;

    const std::shared_ptr<CPluginAlgo>& Plugin() const { return pluginAlgoSharePtr; }

  private:
    std::shared_ptr<CPluginAlgo> pluginAlgoSharePtr;
};

}  // namespace PLQ
