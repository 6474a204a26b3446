// Root interface of the algorithm objects behind the library's handles.
#pragma once

#include <cstdint>

namespace PLQ {

class IAlgo {
  public:
    virtual ~IAlgo() = default;
    virtual uint32_t Init(const void* allocatorDescriptor) = 0;
    virtual uint32_t Process() = 0;
    virtual uint32_t Deinit() = 0;
    virtual uint32_t PostProcess() = 0;
};

}  // namespace PLQ
