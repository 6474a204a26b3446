// AlgoInit and AlgoDeinit for one algorithm type over the reference camera host.
#pragma once

#include <string>

#include "CameraHost.h"
#include "VareloAlgoInterface.h"

namespace vtest {

inline std::string ConfigDirFor(uint8_t algoType) {
    return std::string(VARELO_BINARY_DIR) + (algoType == 3 ? "/config/demoire/" : "/config/");
}

// AlgoInit's result for `algoType`; a handle it made is released again.
inline uint32_t InitAndDeinit(uint8_t algoType) {
    std::string configDir = ConfigDirFor(algoType);
    AlgoInitParam param{};
    param.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
    param.configPath = configDir.c_str();
    param.algoType = algoType;
    void* handle = nullptr;
    uint32_t ret = AlgoInit(&handle, &param, sizeof(param));
    if (handle != nullptr) {
        AlgoDeinit(&handle);
    }
    return ret;
}

}  // namespace vtest
