// The process-wide record of live work buffers, kept while the memory-debug switch is on, and
// its leak report.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace PLQ {

struct MemTraceRecord {
    void* buffer = nullptr;
    int32_t size = 0;
    std::string bufferName;
};

class CMemoryTrace {
  public:
    CMemoryTrace() = default;
    virtual ~CMemoryTrace();
    CMemoryTrace(const CMemoryTrace&) = delete;
    CMemoryTrace& operator=(const CMemoryTrace&) = delete;

    // 0, or RC_Error when the address is traced already. Nothing happens with memory debug off.
    int32_t InsertMallocMemory(const MemTraceRecord& record);
    // 0, or RC_Error when the address is not traced. Nothing happens with memory debug off.
    int32_t DeleteMallocMemory(void* ptr);
    // One warning per traced buffer, ascending by address; the trace is left as it is.
    void ShowMemLeak();

    uint64_t TotalMemSize() const;
    int32_t MaxBlkSize() const;
    size_t LiveBuffers() const;

  private:
    std::map<void*, MemTraceRecord> memoryMap;
    uint64_t totalMemSize = 0;
    int32_t maxBlkSize = 0;
    mutable std::mutex lock;
};

// The one trace of the process, built when the library is loaded.
CMemoryTrace& GetMemoryTrace();

}  // namespace PLQ
