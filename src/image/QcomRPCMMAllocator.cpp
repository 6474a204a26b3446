/*
 * Allocates shared memory through an rpcmem library that is loaded at run time from a path given
 * to RegisterAllocator. Registration resolves the library's functions into member pointers, runs
 * its init and then sets the initialised flag; allocation, freeing and descriptor calls check that
 * flag before they use a pointer. Queries that would need a host buffer handle have no counterpart
 * here and return fixed answers. The lock covers loading and unloading, while the counters are
 * atomic and feed the exit report.
 */
#include "image/QcomRPCMMAllocator.h"

#include <dlfcn.h>

#include "util/DebugSwitches.h"
#include "util/Log.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "MMAllocator";

bool MemoryDebug() {
    return GetDebugSwitches().memoryDebug;
}

const char* DlError() {
    // dlerror returns null when no error is pending and clears the error it reports, so its result
    // is read once and kept.
    const char* err = dlerror();
    return err != nullptr ? err : "(null)";
}

// Looks `name` up in `handle` into `fn`; false when it is missing.
template <class Fn>
bool Lookup(void* handle, const char* name, Fn& fn) {
    // Fn is deduced from the member pointer passed in, which gives the untyped symbol address its
    // signature. A miss leaves that member null.
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return fn != nullptr;
}

#define RPC_NOT_REGISTERED() VLOGE(kTag, "<QcomRPCMMAllocator>  Has not RegisterAllocator!")
// A macro, not a function, so that __func__ expands to the name of the method that uses it.
#define RPC_INVALID_CALL()                                                    \
    do {                                                                      \
        if (MemoryDebug()) {                                                  \
            VLOGW(kTag, "<QcomRPCMMAllocator> Invalid Calling %s", __func__); \
        }                                                                     \
    } while (0)
}  // namespace

QcomRPCMMAllocator::QcomRPCMMAllocator() {
    // Touch the switch record first so that it outlives this singleton's exit report.
    (void)GetDebugSwitches();
}

QcomRPCMMAllocator::~QcomRPCMMAllocator() {
    std::lock_guard<std::mutex> guard(lock);
    // Deinit is code inside the library, so it has to run before the dlclose below, and only if
    // init ran.
    if (initialised.load() && rpcmemDeinit != nullptr) {
        VLOGD(kTag, "RpcmemDeinitFn()");
        rpcmemDeinit();
        initialised.store(false);
    }
    // bufIdx and totalSize only grow, while bufCnt falls with each free: three allocations of 100
    // bytes and two frees report index 3, total 300 and 1 left.
    if (MemoryDebug()) {
        VLOGD(
            kTag,
            "<QcomRPCMMAllocator> Buffer Allocate Info: : bufIdx[%u], totalSize: %lu, left %u to deallocate",
            bufIdx.load(), static_cast<unsigned long>(totalSize.load()),
            static_cast<unsigned>(bufCnt.load()));
        if (bufCnt.load() != 0) {
            VLOGE(kTag,
                  "<QcomRPCMMAllocator> Fatal Error: bufCnt[%u] is NOT zero, means exist memory leak!!!",
                  static_cast<unsigned>(bufCnt.load()));
        }
    }
    DropSymbols();
    if (libraryHandle != nullptr) {
        dlclose(libraryHandle);
        libraryHandle = nullptr;
    }
}

// Both callers hold the lock. The pointers lead into the loaded library and would dangle once it
// is closed.
void QcomRPCMMAllocator::DropSymbols() {
    rpcmemInit = nullptr;
    rpcmemDeinit = nullptr;
    rpcmemAlloc = nullptr;
    rpcmemFree = nullptr;
    rpcmemToFd = nullptr;
    remoteRegisterBuf = nullptr;
}

// Returns a copy made under the lock, because a registration on another thread may replace the
// string.
std::string QcomRPCMMAllocator::LibraryPath() const {
    std::lock_guard<std::mutex> guard(lock);
    return libraryPath;
}

bool QcomRPCMMAllocator::RegisterAllocator(void* allocator) {
    if (allocator == nullptr) {
        VLOGE(kTag, "allocator is nullptr");
        return false;
    }
    const char* path = static_cast<const char*>(allocator);
    std::lock_guard<std::mutex> guard(lock);
    libraryPath = path;
    // After a successful start the library stays loaded: a further call returns true without
    // touching the pointers that other threads may be calling through.
    if (initialised.load()) {
        return true;
    }
    // A retry after a failed lookup starts again from a fresh load; the symbols of the old
    // library go with it.
    DropSymbols();
    // Opened before the old handle is closed: if both name the same library, its reference count
    // goes from 1 to 2 and back to 1, so it is not unloaded in between.
    void* handle = dlopen(path, RTLD_LAZY);
    if (libraryHandle != nullptr) {
        dlclose(libraryHandle);
    }
    libraryHandle = handle;
    if (libraryHandle == nullptr) {
        VLOGE(kTag, "handle is null! lib = %s, error = %s", path, DlError());
        return false;
    }
    bool found = Lookup(libraryHandle, "rpcmem_init", rpcmemInit);
    // The lookup stands left of && so that it runs even after an earlier miss; with found first,
    // one missing symbol would skip the remaining lookups.
    found = Lookup(libraryHandle, "rpcmem_deinit", rpcmemDeinit) && found;
    found = Lookup(libraryHandle, "rpcmem_alloc", rpcmemAlloc) && found;
    found = Lookup(libraryHandle, "rpcmem_free", rpcmemFree) && found;
    found = Lookup(libraryHandle, "rpcmem_to_fd", rpcmemToFd) && found;
    found = Lookup(libraryHandle, "remote_register_buf", remoteRegisterBuf) && found;
    // On failure the handle and the symbols found so far stay in place, but the flag stays false,
    // so the guarded calls refuse to use them. The next registration clears them.
    if (!found) {
        VLOGE(kTag, "dlsym(so=%s)  failed! error info: %s!", path, DlError());
        return false;
    }
    rpcmemInit();
    // Set last, with release order, so that a thread which sees the flag through an acquire load
    // also sees the pointers and the finished init.
    initialised.store(true, std::memory_order_release);
    return true;
}

void* QcomRPCMMAllocator::Allocate(uint32_t size, const char* name, int32_t* reserve) {
    // A zero size returns null without a log line, even before registration.
    if (size == 0) {
        return nullptr;
    }
    if (!Initialised()) {
        RPC_NOT_REGISTERED();
        return nullptr;
    }
    if (MemoryDebug()) {
        VLOGD(kTag, "<QcomRPCMMAllocator> buffer size: %u, name: %10.10s", size, name != nullptr ? name : "");
    }
    // Here reserve is an input that carries the allocation flags: a pointer to 0 passes 0, a null
    // pointer passes 1. Nothing is written back.
    uint32_t flags = reserve != nullptr ? static_cast<uint32_t>(*reserve) : 1u;
    void* ptr = rpcmemAlloc(kRpcmemHeapId, flags, static_cast<int>(size));
    if (ptr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> allocate buffer Failed");
        return nullptr;
    }
    bufCnt.fetch_add(1);
    bufIdx.fetch_add(1);
    totalSize.fetch_add(size);
    return ptr;
}

void QcomRPCMMAllocator::DeAllocate(void* ptr, const char* name, int32_t* reserve) {
    // A null reserve is only logged; the buffer is still freed.
    if (reserve == nullptr) {
        VLOGD(kTag, "<QcomRPCMMAllocator> reserver = %p", static_cast<void*>(reserve));
    }
    if (!Initialised()) {
        RPC_NOT_REGISTERED();
        return;
    }
    if (MemoryDebug()) {
        VLOGD(kTag, "<QcomRPCMMAllocator> deallocate buffer: %p, name %10.10s", ptr,
              name != nullptr ? name : "");
    }
    // Null is skipped so that bufCnt drops only for a pointer handed to the library.
    if (ptr != nullptr) {
        rpcmemFree(ptr);
        bufCnt.fetch_sub(1);
    }
}

int32_t QcomRPCMMAllocator::GetSharedFD(void* addr) {
    if (!Initialised()) {
        RPC_NOT_REGISTERED();
        return 0;
    }
    return rpcmemToFd(addr);
}

bool QcomRPCMMAllocator::RegisterBufFd(void* addr, uint32_t size, int32_t fd) {
    if (!Initialised()) {
        RPC_NOT_REGISTERED();
        return false;
    }
    remoteRegisterBuf(addr, static_cast<int>(size), fd);
    // True means the library was ready and the call was made; it carries no result from the call
    // itself.
    return true;
}

bool QcomRPCMMAllocator::UnRegisterBufFd(void* addr, uint32_t size, int32_t fd) {
    if (!Initialised()) {
        VLOGE(kTag, "<QcomRPCMMAllocator>  Has not RegisterAllocator! fd = %d", fd);
        return false;
    }
    // Same library function as in RegisterBufFd, with -1 in place of the descriptor to end the
    // registration. The caller's fd appears only in the error log.
    remoteRegisterBuf(addr, static_cast<int>(size), -1);
    return true;
}

// There is no handle to resolve, so the address is returned as given, null included.
void* QcomRPCMMAllocator::GetAddress(void* addr) {
    RPC_INVALID_CALL();
    return addr;
}

HostBufferHandle* QcomRPCMMAllocator::GetIbuf(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> addr = %p", addr);
    } else {
        RPC_INVALID_CALL();
    }
    // Null on both paths; they differ only in logging, an error for a null address and otherwise a
    // warning under memory debugging.
    return nullptr;
}

uint64_t QcomRPCMMAllocator::GetDevIOVA(void* addr) {
    // The default type affects only the log line, since the overload returns 0 for any type.
    return GetDevIOVA(addr, kDefaultDevType);
}

uint64_t QcomRPCMMAllocator::GetDevIOVA(void* addr, uint32_t devType) {
    if (addr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> addr = %p, devType = %d", addr, static_cast<int>(devType));
    } else {
        RPC_INVALID_CALL();
    }
    return 0;
}

uint32_t QcomRPCMMAllocator::GetSize(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> addr = %p", addr);
    } else {
        RPC_INVALID_CALL();
    }
    return 0;
}

int32_t QcomRPCMMAllocator::GetPoolSize(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> addr = %p", addr);
    } else {
        RPC_INVALID_CALL();
    }
    return 0;
}

// No cache operation takes place: the result only says whether the address is non-null.
bool QcomRPCMMAllocator::InvalidCache(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> addr = %p", addr);
        return false;
    }
    RPC_INVALID_CALL();
    return true;
}

// Like InvalidCache, this leaves the cache alone and fails only for a null address.
bool QcomRPCMMAllocator::FlushCache(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> addr = %p", addr);
        return false;
    }
    RPC_INVALID_CALL();
    return true;
}

uint32_t QcomRPCMMAllocator::GetBufId(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<QcomRPCMMAllocator> addr = %p", addr);
        return 0;
    }
    return bufIdx.load();
}

}  // namespace PLQ
