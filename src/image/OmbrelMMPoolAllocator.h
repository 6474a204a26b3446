// The allocator every buffer of the library goes through: it forwards to the camera host's
// registered allocator descriptor and answers buffer queries through the host's handles.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "image/IMMAllocator.h"

namespace PLQ {

class OmbrelMMPoolAllocator : public IMMAllocator {
  public:
    OmbrelMMPoolAllocator();
    ~OmbrelMMPoolAllocator() override;
    OmbrelMMPoolAllocator(const OmbrelMMPoolAllocator&) = delete;
    OmbrelMMPoolAllocator& operator=(const OmbrelMMPoolAllocator&) = delete;

    // `allocator` points to a HostAllocatorDescriptor; its 32 bytes are copied.
    bool RegisterAllocator(void* allocator) override;
    void* Allocate(uint32_t size, const char* name, int32_t* reserve) override;
    void DeAllocate(void* ptr, const char* name, int32_t* reserve) override;
    HostBufferHandle* GetIbuf(void* addr) override;
    void* GetAddress(void* addr) override;
    uint64_t GetDevIOVA(void* addr) override;
    uint64_t GetDevIOVA(void* addr, uint32_t devType) override;
    uint32_t GetSize(void* addr) override;
    int32_t GetSharedFD(void* addr) override;
    bool InvalidCache(void* addr) override;
    bool FlushCache(void* addr) override;
    int32_t GetPoolSize(void* addr) override;
    uint32_t GetBufId(void* addr) override;
    bool RegisterBufFd(void* addr, uint32_t size, int32_t fd) override;
    bool UnRegisterBufFd(void* addr, uint32_t size, int32_t fd) override;

    bool Registered() const;
    int32_t BufCnt() const { return bufCnt.load(); }
    uint64_t TotalSize() const { return totalSize.load(); }

  private:
    HostBufferHandle* HandleOf(void* addr, const char* fn);
    // The registered descriptor, copied under the lock; false, with the warning of the calling
    // operation `fn`, when none is.
    bool Current(HostAllocatorDescriptor& out, const char* fn) const;

    // Every handle's Init registers the host's descriptor with this process-wide object while
    // other handles may be allocating through it: the descriptor is read and replaced under
    // the lock, and its functions are called outside it.
    mutable std::mutex lock;
    HostAllocatorDescriptor descriptor{};
    bool registered = false;
    std::atomic<int32_t> bufCnt{0};
    std::atomic<uint64_t> totalSize{0};
};

}  // namespace PLQ
