// Shared memory for a Qualcomm DSP through the rpcmem functions, loaded at run time from the
// library path given to RegisterAllocator.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "image/IMMAllocator.h"

namespace PLQ {

class QcomRPCMMAllocator : public IMMAllocator {
  public:
    // The rpcmem system heap.
    static constexpr int32_t kRpcmemHeapId = 25;
    // The device type the one-argument GetDevIOVA asks for.
    static constexpr uint32_t kDefaultDevType = 13;

    QcomRPCMMAllocator();
    ~QcomRPCMMAllocator() override;
    QcomRPCMMAllocator(const QcomRPCMMAllocator&) = delete;
    QcomRPCMMAllocator& operator=(const QcomRPCMMAllocator&) = delete;

    // `allocator` is the NUL-terminated path of the rpcmem library.
    bool RegisterAllocator(void* allocator) override;
    // `reserve` points to the rpcmem allocation flags (null: 1).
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

    bool Initialised() const { return initialised.load(std::memory_order_acquire); }
    std::string LibraryPath() const;
    int32_t BufCnt() const { return bufCnt.load(); }
    uint32_t BufIdx() const { return bufIdx.load(); }
    uint64_t TotalSize() const { return totalSize.load(); }

  private:
    using InitFn = void (*)();
    using DeinitFn = void (*)();
    using AllocFn = void* (*)(int, uint32_t, int);
    using FreeFn = void (*)(void*);
    using ToFdFn = int (*)(void*);
    using RegisterBufFn = void (*)(void*, int, int);

    void DropSymbols();

    std::string libraryPath;
    // Written under the lock before the release store; read lock-free after an acquire load.
    std::atomic<bool> initialised{false};
    void* libraryHandle = nullptr;
    InitFn rpcmemInit = nullptr;
    DeinitFn rpcmemDeinit = nullptr;
    AllocFn rpcmemAlloc = nullptr;
    FreeFn rpcmemFree = nullptr;
    ToFdFn rpcmemToFd = nullptr;
    RegisterBufFn remoteRegisterBuf = nullptr;
    mutable std::mutex lock;
    std::atomic<int32_t> bufCnt{0};
    std::atomic<uint32_t> bufIdx{0};
    std::atomic<uint64_t> totalSize{0};
};

}  // namespace PLQ
