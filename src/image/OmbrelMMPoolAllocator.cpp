/*
 * Forwards allocation, freeing and buffer queries to a function table that the host registers at
 * run time, and counts the buffers that pass through. Registration has to come first: until then
 * Current finds no table, and an operation that needs the host ends with a warning and an empty
 * result. Allocate and DeAllocate call the table directly, while the address, size and cache
 * queries first turn the address into a host handle through HandleOf and then call a function of
 * that handle.
 */
#include "image/OmbrelMMPoolAllocator.h"

#include "util/DebugSwitches.h"
#include "util/Log.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "MMAllocator";

bool MemoryDebug() {
    return GetDebugSwitches().memoryDebug;
}
}  // namespace

OmbrelMMPoolAllocator::OmbrelMMPoolAllocator() {
    // Touch the switch record first so that it outlives this singleton's exit report.
    (void)GetDebugSwitches();
}

// The report appears only with memory debugging on. DeAllocate does not reduce totalSize, so it is
// the sum of all successful requests: one buffer of 100 bytes, allocated and freed, leaves
// totalSize 100 and bufCnt 0.
OmbrelMMPoolAllocator::~OmbrelMMPoolAllocator() {
    if (!MemoryDebug()) {
        return;
    }
    VLOGD(kTag, "<OmbrelMMPoolAllocator> Buffer Allocate Info: totalSize: %lu, left %d to deallocate",
          static_cast<unsigned long>(totalSize.load()), bufCnt.load());
    if (bufCnt.load() != 0) {
        VLOGE(kTag, "Fatal Error: bufCnt[%d] is NOT zero, means exist some memory leak!!!", bufCnt.load());
    }
}

bool OmbrelMMPoolAllocator::RegisterAllocator(void* allocator) {
    auto* host = static_cast<const HostAllocatorDescriptor*>(allocator);
    // Entry 1 is never called, so it may be empty; the other three are.
    if (host == nullptr || host->Allocate == nullptr || host->Free == nullptr || host->GetIbuf == nullptr) {
        VLOGE(kTag, "<OmbrelMMPoolAllocator> InValid Allocator: %p", allocator);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        // The table is copied, so the host's struct need not outlive this call; a later
        // registration overwrites the copy.
        memcpy_s(&descriptor, sizeof(descriptor), host, sizeof(descriptor));
        registered = true;
    }
    VLOGD(kTag, "Register Allocator %p success!", allocator);
    return true;
}

bool OmbrelMMPoolAllocator::Registered() const {
    std::lock_guard<std::mutex> guard(lock);
    return registered;
}

// The caller gets its own copy, so a call in progress finishes with the table it started with even
// if another thread registers a new one. The inner scope ends the lock before the warning is
// logged.
bool OmbrelMMPoolAllocator::Current(HostAllocatorDescriptor& out, const char* fn) const {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (registered) {
            out = descriptor;
            return true;
        }
    }
    VLOGW_FN(kTag, fn, "<OmbrelMMPoolAllocator> allocator is invalid!");
    return false;
}

void* OmbrelMMPoolAllocator::Allocate(uint32_t size, const char* name, int32_t* reserve) {
    HostAllocatorDescriptor host;
    if (!Current(host, __func__)) {
        return nullptr;
    }
    if (size == 0) {
        VLOGW(kTag, "<OmbrelMMPoolAllocator> allocator buffer size: %u name: %s", size,
              name != nullptr ? name : "");
        return nullptr;
    }
    if (MemoryDebug()) {
        VLOGD(kTag, "<OmbrelMMPoolAllocator> buffer size: %u, name: %10.10s", size,
              name != nullptr ? name : "");
    }
    void* ptr = host.Allocate(size, name, reserve);
    if (ptr == nullptr) {
        VLOGE(kTag, "<OmbrelMMPoolAllocator> allocate buffer Failed");
        return nullptr;
    }
    // Counted only after the host delivered memory, so a failed request does not show up as a leak
    // in the exit report.
    bufCnt.fetch_add(1);
    totalSize.fetch_add(size);
    return ptr;
}

void OmbrelMMPoolAllocator::DeAllocate(void* ptr, const char* name, int32_t* reserve) {
    HostAllocatorDescriptor host;
    if (!Current(host, __func__)) {
        return;
    }
    if (MemoryDebug()) {
        VLOGD(kTag, "<OmbrelMMPoolAllocator> deallocate buffer: %p, name %10.10s", ptr,
              name != nullptr ? name : "");
    }
    // A null pointer reaches neither the host nor the counter, which would otherwise fall below
    // the number of live buffers.
    if (ptr != nullptr) {
        host.Free(ptr, name, reserve);
        bufCnt.fetch_sub(1);
    }
}

HostBufferHandle* OmbrelMMPoolAllocator::GetIbuf(void* addr) {
    HostAllocatorDescriptor host;
    if (!Current(host, __func__)) {
        return nullptr;
    }
    if (addr == nullptr) {
        VLOGW(kTag, "<OmbrelMMPoolAllocator> invalid address");
        return nullptr;
    }
    return host.GetIbuf(addr);
}

// The host's handle of `addr` through the virtual slot, or null with the warning that the
// calling operation `fn` found none.
HostBufferHandle* OmbrelMMPoolAllocator::HandleOf(void* addr, const char* fn) {
    // GetIbuf logs its own warning for a missing table or a null address, so those cases give two
    // lines, the second from the calling operation.
    HostBufferHandle* ibuf = GetIbuf(addr);
    if (ibuf == nullptr) {
        VLOGW_FN(kTag, fn, "<OmbrelMMPoolAllocator> invalid ibuf");
    }
    return ibuf;
}

void* OmbrelMMPoolAllocator::GetAddress(void* addr) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    return ibuf != nullptr ? ibuf->GetAddress(ibuf) : nullptr;
}

uint64_t OmbrelMMPoolAllocator::GetDevIOVA(void* addr) {
    return GetDevIOVA(addr, 0);
}

uint64_t OmbrelMMPoolAllocator::GetDevIOVA(void* addr, uint32_t devType) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    // The handle carries its own function pointers and takes itself as first argument, so the
    // registered table is needed only to find it.
    return ibuf != nullptr ? ibuf->GetDevIOVA(ibuf, devType) : 0;
}

uint32_t OmbrelMMPoolAllocator::GetSize(void* addr) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    return ibuf != nullptr ? ibuf->GetSize(ibuf) : 0;
}

int32_t OmbrelMMPoolAllocator::GetSharedFD(void* addr) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    return ibuf != nullptr ? ibuf->GetSharedFD(ibuf) : 0;
}

bool OmbrelMMPoolAllocator::InvalidCache(void* addr) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    return ibuf != nullptr ? ibuf->InvalidCache(ibuf) : false;
}

bool OmbrelMMPoolAllocator::FlushCache(void* addr) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    // False covers both a missing handle and a false from the host; only the first logs a warning
    // here.
    return ibuf != nullptr ? ibuf->FlushCache(ibuf) : false;
}

int32_t OmbrelMMPoolAllocator::GetPoolSize(void* addr) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    return ibuf != nullptr ? ibuf->GetPoolSize(ibuf) : 0;
}

uint32_t OmbrelMMPoolAllocator::GetBufId(void* addr) {
    HostBufferHandle* ibuf = HandleOf(addr, __func__);
    return ibuf != nullptr ? ibuf->GetBufId(ibuf) : 0;
}

// Nothing is passed to the host: size and descriptor are ignored, and the result only says whether
// the address is non-null.
bool OmbrelMMPoolAllocator::RegisterBufFd(void* addr, uint32_t, int32_t) {
    return addr != nullptr;
}

bool OmbrelMMPoolAllocator::UnRegisterBufFd(void* addr, uint32_t, int32_t) {
    return addr != nullptr;
}

}  // namespace PLQ
