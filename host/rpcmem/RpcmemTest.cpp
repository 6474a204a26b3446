/*
 * Backs the rpcmem calls with malloc, counting each call and keeping the latest arguments in one
 * record. Allocation adds pointers to a live set, which decides what free and the fd lookup do.
 * One mutex guards both.
 */
#include "RpcmemTest.h"

#include <cstdlib>
#include <mutex>
#include <set>

namespace {
std::mutex gMutex;
RpcmemTestRecord gRecord{};
std::set<void*> gLive;
}  // namespace

extern "C" {

void RpcmemTestGetRecord(RpcmemTestRecord* out) {
    std::lock_guard<std::mutex> lock(gMutex);
    *out = gRecord;
}

void RpcmemTestReset(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    // gLive is left alone, so buffers allocated before a reset can still be freed and still get
    // the fd.
    gRecord = RpcmemTestRecord{};
}

void rpcmem_init(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRecord.initCalls;
}

void rpcmem_deinit(void) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRecord.deinitCalls;
}

void* rpcmem_alloc(int heapid, uint32_t flags, int size) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRecord.allocCalls;
    gRecord.lastHeapId = heapid;
    gRecord.lastFlags = flags;
    gRecord.lastSize = size;
    // A size of 0 or -1 gives null, though the call is already counted.
    void* p = size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
    if (p != nullptr) {
        gLive.insert(p);
    }
    return p;
}

void rpcmem_free(void* po) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRecord.freeCalls;
    gRecord.lastFreed = po;
    // A null or already freed pointer is recorded but never reaches std::free.
    if (gLive.erase(po) != 0) {
        std::free(po);
    }
}

int rpcmem_to_fd(void* po) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRecord.toFdCalls;
    return gLive.count(po) != 0 ? RPCMEM_TEST_FD : -1;
}

void remote_register_buf(void* buf, int size, int fd) {
    std::lock_guard<std::mutex> lock(gMutex);
    ++gRecord.registerCalls;
    gRecord.lastRegisterAddr = buf;
    gRecord.lastRegisterSize = size;
    gRecord.lastRegisterFd = fd;
}

}  // extern "C"
