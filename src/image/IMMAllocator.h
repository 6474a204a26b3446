// The allocator interface every buffer of the library goes through, and its registry.
#pragma once

#include <cstdint>

#include "HostAllocator.h"

namespace PLQ {

enum MMAllocatorType : int32_t {
    MM_HEAP = 0,
    MM_POOL = 1,
    MM_RPC = 2,
};

class IMMAllocator {
  public:
    virtual ~IMMAllocator() = default;
    virtual bool RegisterAllocator(void* allocator) = 0;
    virtual void* Allocate(uint32_t size, const char* name, int32_t* reserve) = 0;
    virtual void DeAllocate(void* ptr, const char* name, int32_t* reserve) = 0;
    virtual HostBufferHandle* GetIbuf(void* addr) = 0;
    virtual void* GetAddress(void* addr) = 0;
    virtual uint64_t GetDevIOVA(void* addr) = 0;
    virtual uint64_t GetDevIOVA(void* addr, uint32_t devType) = 0;
    virtual uint32_t GetSize(void* addr) = 0;
    virtual int32_t GetSharedFD(void* addr) = 0;
    virtual bool InvalidCache(void* addr) = 0;
    virtual bool FlushCache(void* addr) = 0;
    virtual int32_t GetPoolSize(void* addr) = 0;
    virtual uint32_t GetBufId(void* addr) = 0;
    virtual bool RegisterBufFd(void* addr, uint32_t size, int32_t fd) = 0;
    virtual bool UnRegisterBufFd(void* addr, uint32_t size, int32_t fd) = 0;
};

// The process-wide allocator of `kind`: 1 pool, 2 RPC memory, anything else the heap.
IMMAllocator* GetAllocator(int32_t kind);

}  // namespace PLQ
