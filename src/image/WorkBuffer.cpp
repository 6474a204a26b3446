/*
 * Two pairs of entry points, one for the pool allocator and one for RPC memory, share one
 * allocation path and one release path. A buffer is handed out only once the memory trace has
 * accepted its record. A release asks the trace to drop the record first and reaches the allocator
 * only when that returns 0. The release path picks the allocator by kind alone, so a buffer must
 * go back through the partner of the function that made it.
 */
#include "image/WorkBuffer.h"

#include "image/IMMAllocator.h"
#include "util/Log.h"
#include "util/MemoryTrace.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CMemory";

// The flags every work buffer is allocated and freed with.
int32_t gWorkBufferReserve = 1;

// Common body of __Malloc and __RPCMalloc; `fn` names the caller in the log lines.
void* TracedMalloc(int32_t kind, int32_t* reserve, int32_t size, const char* name, const char* fn) {
    // Must come before the cast to uint32_t, which would turn -1 into 4294967295. MakeUniquePtr
    // relies on this by passing -1 for sizes beyond INT32_MAX.
    if (size <= 0) {
        VLOGE_FN(kTag, fn, "size is illegal");
        return nullptr;
    }
    IMMAllocator* allocator = GetAllocator(kind);
    void* ptr = allocator->Allocate(static_cast<uint32_t>(size), name, reserve);
    if (ptr == nullptr) {
        VLOGE_FN(kTag, fn, "malloc failed!");
        return nullptr;
    }
    int32_t ret = GetMemoryTrace().InsertMallocMemory({ptr, size, name != nullptr ? name : ""});
    if (ret != 0) {
        VLOGE_FN(kTag, fn, "InsetMallocMemory failed! ret = %s", ResultCodeName(static_cast<uint32_t>(ret)));
        allocator->DeAllocate(ptr, name, &gWorkBufferReserve);
        return nullptr;
    }
    return ptr;
}

void TracedFree(int32_t kind, int32_t* reserve, void* ptr, const char* name, const char* fn) {
    if (ptr == nullptr) {
        VLOGE_FN(kTag, fn, "free nullptr!");
        return;
    }
    if (GetMemoryTrace().DeleteMallocMemory(ptr) == 0) {
        GetAllocator(kind)->DeAllocate(ptr, name, reserve);
    }
}
}  // namespace

void* __Malloc(int32_t size, const char* name) {
    return TracedMalloc(MM_POOL, &gWorkBufferReserve, size, name, __func__);
}

void __Free(void* ptr, const char* name) {
    TracedFree(MM_POOL, &gWorkBufferReserve, ptr, name, __func__);
}

void* __RPCMalloc(int32_t size, const char* name) {
    return TracedMalloc(MM_RPC, nullptr, size, name, __func__);
}

void __RPCFree(void* ptr, const char* name) {
    TracedFree(MM_RPC, nullptr, ptr, name, __func__);
}

}  // namespace PLQ
