// A heap-backed host allocator descriptor for tests that need a registered allocator but
// no camera buffers: its buffers have no handle.
#pragma once

#include <cstdlib>

#include "HostAllocator.h"

namespace vtest {

inline HostAllocatorDescriptor FakeHostDescriptor() {
    HostAllocatorDescriptor d{};
    d.Allocate = [](uint32_t size, const char*, int32_t*) -> void* { return std::malloc(size); };
    d.Free = [](void* p, const char*, int32_t*) { std::free(p); };
    d.GetIbuf = [](void*) -> HostBufferHandle* { return nullptr; };
    return d;
}

}  // namespace vtest
