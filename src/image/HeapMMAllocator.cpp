/*
 * Serves buffers from malloc and free and keeps counters that feed the leak report written at
 * destruction. Allocate raises the counters and DeAllocate lowers the live count. The queries have
 * no per-buffer record to consult, so they answer with fixed values, the given address or a
 * counter. A null address is logged as an error whatever the settings, while the warning for other
 * addresses depends on the memory-debug switch, asked for again on each use.
 */
#include "image/HeapMMAllocator.h"

#include <cstdlib>

#include "util/DebugSwitches.h"
#include "util/Log.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "MMAllocator";

bool MemoryDebug() {
    return GetDebugSwitches().memoryDebug;
}

// The warning every query of a non-null address gets: the heap has no buffer records.
#define HEAP_INVALID_CALL()                                                \
    do {                                                                   \
        if (MemoryDebug()) {                                               \
            VLOGW(kTag, "<HeapMMAllocator> Invalid Calling %s", __func__); \
        }                                                                  \
    } while (0)
}  // namespace

HeapMMAllocator::HeapMMAllocator() {
    // Touch the switch record first so that it outlives this singleton's exit report.
    (void)GetDebugSwitches();
}

HeapMMAllocator::~HeapMMAllocator() {
    if (!MemoryDebug()) {
        return;
    }
    // Two allocations of 100 bytes with one of them freed print index 2, total 200 and 1 left:
    // freeing lowers the live count alone.
    VLOGD(kTag, "<HeapMMAllocator> Buffer Allocate Info: : bufIdx[%u], totalSize: %lu, left %u to deallocate",
          bufIdx.load(), static_cast<unsigned long>(totalSize.load()), static_cast<unsigned>(bufCnt.load()));
    if (bufCnt.load() != 0) {
        VLOGE(kTag, "<HeapMMAllocator> Fatal Error: bufCnt[%u] is NOT zero, means exist memory leak!!!",
              static_cast<unsigned>(bufCnt.load()));
    }
}

// The heap has no outside allocator to attach, so null is merely logged and the answer is still
// true.
bool HeapMMAllocator::RegisterAllocator(void* allocator) {
    if (allocator == nullptr) {
        VLOGI(kTag, "<HeapMMAllocator> allocator = %p", allocator);
    }
    return true;
}

void* HeapMMAllocator::Allocate(uint32_t size, const char* name, int32_t* reserve) {
    // Answered before malloc, whose result for zero bytes is implementation-defined, and left out
    // of the counters. A null `reserve`, by contrast, is logged and does not stop the allocation.
    if (size == 0) {
        return nullptr;
    }
    if (reserve == nullptr) {
        VLOGD(kTag, "<HeapMMAllocator> reserve = %p", static_cast<void*>(reserve));
    }
    if (MemoryDebug()) {
        // At most ten characters of the name are printed. The empty string replaces null because
        // %s with a null pointer is undefined.
        VLOGD(kTag, "<HeapMMAllocator> buffer size: %u, name: %10.10s", size, name != nullptr ? name : "");
    }
    void* ptr = std::malloc(size);
    if (ptr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> allocate buffer Failed");
        return nullptr;
    }
    // Counted after malloc has succeeded, so a failed request never looks like a leak.
    bufCnt.fetch_add(1);
    bufIdx.fetch_add(1);
    totalSize.fetch_add(size);
    return ptr;
}

void HeapMMAllocator::DeAllocate(void* ptr, const char* name, int32_t* reserve) {
    if (reserve == nullptr) {
        VLOGD(kTag, "<HeapMMAllocator> reserve = %p", static_cast<void*>(reserve));
    }
    if (MemoryDebug()) {
        VLOGD(kTag, "<HeapMMAllocator> deallocate buffer: %p, name %10.10s", ptr,
              name != nullptr ? name : "");
    }
    // free accepts null, but the decrement must not run for it, or the live count would fall below
    // the number of buffers handed out.
    if (ptr != nullptr) {
        std::free(ptr);
        bufCnt.fetch_sub(1);
    }
}

HostBufferHandle* HeapMMAllocator::GetIbuf(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
    } else {
        // Expanded in place as a macro, so __func__ logs the name of the query itself.
        HEAP_INVALID_CALL();
    }
    return nullptr;
}

void* HeapMMAllocator::GetAddress(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
    } else {
        HEAP_INVALID_CALL();
    }
    // With no handle to translate through, the address is its own answer, null included.
    return addr;
}

uint64_t HeapMMAllocator::GetDevIOVA(void* addr) {
    // Device type 0 serves callers that name none; the type affects the log line and not the
    // result.
    return GetDevIOVA(addr, 0);
}

uint64_t HeapMMAllocator::GetDevIOVA(void* addr, uint32_t devType) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p, devType = %d", addr, static_cast<int>(devType));
    } else {
        HEAP_INVALID_CALL();
    }
    return 0;
}

uint32_t HeapMMAllocator::GetSize(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
    } else {
        HEAP_INVALID_CALL();
    }
    return 0;
}

int32_t HeapMMAllocator::GetSharedFD(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
        return 0;
    }
    HEAP_INVALID_CALL();
    // A heap block has no descriptor, and -1 is the customary mark for that; null is answered with
    // 0 above.
    return -1;
}

bool HeapMMAllocator::InvalidCache(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
        return false;
    }
    HEAP_INVALID_CALL();
    // True means the address was accepted. No cache operation takes place, here or in FlushCache.
    return true;
}

bool HeapMMAllocator::FlushCache(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
        return false;
    }
    HEAP_INVALID_CALL();
    return true;
}

int32_t HeapMMAllocator::GetPoolSize(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
    } else {
        HEAP_INVALID_CALL();
    }
    return 0;
}

uint32_t HeapMMAllocator::GetBufId(void* addr) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p", addr);
        return 0;
    }
    // The current allocation count, not an id tied to `addr`: after three allocations any non-null
    // address gives 3, and the next Allocate makes it 4. No debug warning is written here.
    return bufIdx.load();
}

bool HeapMMAllocator::RegisterBufFd(void* addr, uint32_t size, int32_t fd) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p, size = %d, fd = %d", addr, static_cast<int>(size), fd);
        return false;
    }
    // The descriptor is not recorded, so UnRegisterBufFd has nothing to undo and only mirrors
    // these answers.
    HEAP_INVALID_CALL();
    return true;
}

bool HeapMMAllocator::UnRegisterBufFd(void* addr, uint32_t size, int32_t fd) {
    if (addr == nullptr) {
        VLOGE(kTag, "<HeapMMAllocator> addr = %p, size = %d, fd = %d", addr, static_cast<int>(size), fd);
        return false;
    }
    HEAP_INVALID_CALL();
    return true;
}

}  // namespace PLQ
