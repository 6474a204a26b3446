// A library handle of one algorithm over the reference camera host's allocator, for the
// settings in `configPath`; AlgoDeinit at the end of its scope. Tests that use it link
// varelo_camera_host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CameraHost.h"
#include "VareloAlgoInterface.h"

namespace vtest {

class AlgoHandle {
  public:
    AlgoHandle(const std::string& configPath, uint8_t algoType) : configPath_(configPath) {
        AlgoInitParam init{};
        init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
        init.configPath = configPath_.c_str();
        init.algoType = algoType;
        initResult = AlgoInit(&handle, &init, sizeof(init));
    }
    ~AlgoHandle() {
        if (handle != nullptr) {
            EXPECT_EQ(0u, AlgoDeinit(&handle));
        }
    }
    AlgoHandle(const AlgoHandle&) = delete;
    AlgoHandle& operator=(const AlgoHandle&) = delete;

    uint32_t Process(AlgoProcessParm& param) { return AlgoProcess(handle, &param, sizeof(param)); }

    uint32_t initResult = 0;
    void* handle = nullptr;

  private:
    std::string configPath_;
};

}  // namespace vtest
