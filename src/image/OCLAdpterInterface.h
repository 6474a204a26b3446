// Turns memory regions into OpenCL memory objects.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "HostAllocator.h"

namespace PLQ {

// Shared ownership of one OpenCL memory object; the last holder releases it.
using ClMemPtr = std::shared_ptr<std::remove_pointer_t<cl_mem>>;

class OCLAdpterInterface {
  public:
    virtual ~OCLAdpterInterface() = default;
    // A new buffer holding a copy of `size` bytes at `hostPtr` (uninitialised when null).
    virtual ClMemPtr CreateClMem(void* hostPtr, int32_t size, int32_t* status) = 0;
    // A buffer over the camera buffer `ibuf` that shares its memory. The spelling ("Conver",
    // "Adpter") is the interface's own, and its log lines name it so: keep it.
    virtual ClMemPtr ConverIBufToClMem(HostBufferHandle* ibuf, int32_t* status) = 0;
    // Releases every imported pool.
    virtual void ReleaseClMemCache() = 0;
};

}  // namespace PLQ
