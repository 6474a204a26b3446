// The plain heap allocator: malloc/free with counters. It knows nothing of camera buffers,
// so every buffer query gives a neutral answer.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/IMMAllocator.h"

namespace PLQ {

// Backs the allocator interface with the C heap and holds no state beyond three counters. They are
// atomic, so threads may allocate and free at once without a lock, but they are not updated as one
// unit: a reader can see one already raised and another not yet.
class HeapMMAllocator : public IMMAllocator {
  public:
    HeapMMAllocator();
    ~HeapMMAllocator() override;
    HeapMMAllocator(const HeapMMAllocator&) = delete;
    HeapMMAllocator& operator=(const HeapMMAllocator&) = delete;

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

    int32_t BufCnt() const { return bufCnt.load(); }
    uint32_t BufIdx() const { return bufIdx.load(); }
    uint64_t TotalSize() const { return totalSize.load(); }

  private:
    // Live buffers: raised by a successful Allocate, lowered when DeAllocate gets a non-null
    // pointer.
    std::atomic<int32_t> bufCnt{0};
    // Successful allocations so far, never lowered.
    std::atomic<uint32_t> bufIdx{0};
    // Bytes requested over the whole lifetime, including those already freed.
    std::atomic<uint64_t> totalSize{0};
};

}  // namespace PLQ
