#include "algo/rgbsr/CRgbSRAlgo.h"

#include <new>
#include <string>

#include "api/ResultCode.h"
#include "config/RgbSRConfig.h"
#include "util/Log.h"
#include "util/ScopedTimer.h"
#include "util/Trace.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CRgbSRAlgo";
}

uint32_t CRgbSRAlgo::Init(const AlgoInitParam* param) {
    VLOG_ENTER(kTag, "Init");
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    TraceSection trace("__Init__");
    ScopedTimer timer(kTag, TIMER_UNIT_MS);
    timer.Start("__Init__");
    std::string path = std::string(param->configPath) + configFileName;
    RgbSRConfig reader(path);
    uint32_t ret = reader.Parse(settings);
    if (ret != RC_OK) {
        VLOGE(kTag, "read xml fail! ret = %s", ResultCodeName(ret));
        return RC_InitFailed;
    }
    timer.Stop();
    return RC_OK;
}

uint32_t CRgbSRAlgo::Process(AlgoProcessParm* param) {
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    VLOGE(kTag, "RGB super-resolution frames are not supported by this build");
    return RC_NoImplementation;
}

uint32_t CRgbSRAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    return RC_OK;
}

std::shared_ptr<CPluginAlgo> CreateRgbSRAlgo() {
    try {
        return std::make_shared<CRgbSRAlgo>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace PLQ
