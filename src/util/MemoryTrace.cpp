/*
 * Keeps a map of live buffers by address, with a running byte total and the largest size seen,
 * under one mutex. Inserting adds a record's size, deleting takes the same size off again, and the
 * leak report walks whatever is left. These three return at once when tracing is off, before they
 * take the lock; the getters read the state either way.
 */
#include "util/MemoryTrace.h"

#include "util/DebugSwitches.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CMemoryTrace";

CMemoryTrace gMemoryTrace;
// Cleared when gMemoryTrace is destroyed: a buffer freed later during process exit is then
// released without touching the destroyed map. Constant-initialised, so valid at any time.
bool gTraceAlive = true;

// The flag is tested first, so once the trace is destroyed the switches are not consulted either.
bool Tracing() {
    return gTraceAlive && GetDebugSwitches().memoryDebug;
}
}  // namespace

CMemoryTrace& GetMemoryTrace() {
    return gMemoryTrace;
}

CMemoryTrace::~CMemoryTrace() {
    // Another instance going out of scope must not turn tracing off for the process.
    if (this == &gMemoryTrace) {
        gTraceAlive = false;
    }
}

int32_t CMemoryTrace::InsertMallocMemory(const MemTraceRecord& record) {
    if (!Tracing()) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    // A second insert of a live address keeps the first record and leaves the totals alone.
    if (memoryMap.count(record.buffer) != 0) {
        VLOGE(kTag, "buffer = %p, size = %d, bufferName = %s had in memoryMap", record.buffer, record.size,
              record.bufferName.c_str());
        return static_cast<int32_t>(RC_Error);
    }
    memoryMap.emplace(record.buffer, record);
    totalMemSize += static_cast<uint64_t>(static_cast<int64_t>(record.size));
    // A high-water mark: deleting a buffer does not lower it.
    if (record.size > maxBlkSize) {
        maxBlkSize = record.size;
    }
    VLOGD(kTag, "malloc buffer(%p), size(%d), bufferName(%s), totalMemSize(%u KB), maxBlkSize(%d)",
          record.buffer, record.size, record.bufferName.c_str(), static_cast<unsigned>(totalMemSize >> 10),
          maxBlkSize);
    return 0;
}

int32_t CMemoryTrace::DeleteMallocMemory(void* ptr) {
    if (!Tracing()) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    auto it = memoryMap.find(ptr);
    if (it == memoryMap.end()) {
        VLOGE(kTag, "free illegal buffer = %p not in memoryMap", ptr);
        return static_cast<int32_t>(RC_Error);
    }
    // The size comes from the stored record, since the caller gives only the address; it is read
    // before erase() invalidates the iterator.
    totalMemSize -= static_cast<uint64_t>(static_cast<int64_t>(it->second.size));
    VLOGD(kTag, "free buffer(%p), size(%d), bufferName(%s), totalMemSize(%u KB)", ptr, it->second.size,
          it->second.bufferName.c_str(), static_cast<unsigned>(totalMemSize >> 10));
    memoryMap.erase(it);
    return 0;
}

void CMemoryTrace::ShowMemLeak() {
    if (!Tracing()) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& entry : memoryMap) {
        VLOGW(kTag, "[MMLeak]buffer %p maybe Leak, size: %d", entry.first, entry.second.size);
    }
}

uint64_t CMemoryTrace::TotalMemSize() const {
    std::lock_guard<std::mutex> guard(lock);
    return totalMemSize;
}

int32_t CMemoryTrace::MaxBlkSize() const {
    std::lock_guard<std::mutex> guard(lock);
    return maxBlkSize;
}

size_t CMemoryTrace::LiveBuffers() const {
    std::lock_guard<std::mutex> guard(lock);
    return memoryMap.size();
}

}  // namespace PLQ
