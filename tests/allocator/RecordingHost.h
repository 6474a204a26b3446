// A host allocator descriptor that records what the library asks of it. Its buffers come from
// a static arena; every address inside the arena has the one handle below, whose answers are
// fixed so that a test can tell they came from the handle.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "HostAllocator.h"

namespace vtest {

// Stands in for the host side of the pool allocator. The descriptor holds plain function pointers,
// which carry no state, so its functions and those of the handle reach the single object through
// Get(). Allocate notes its arguments first, then picks a result in a fixed order: a requested
// failure, a forced address, then the next arena block. Reset must run between tests, since the
// object lives until the process ends.
struct RecordingHost {
    // Fixed whatever size was requested, and nonzero so that it differs from the pool's neutral
    // answer.
    static constexpr uint32_t kSize = 1000;
    static constexpr int32_t kFd = 42;
    static constexpr int32_t kPoolSize = 1 << 20;
    static constexpr uint32_t kBufId = 7;
    static constexpr uint64_t kIovaBase = 0x1000;

    int allocs = 0;
    int frees = 0;
    uint32_t lastSize = 0;
    std::string lastName;
    int32_t* lastReserve = nullptr;
    // Read during the call, because the caller's variable may change or be gone by the time a test
    // looks; -100 stands for a null pointer.
    int32_t lastReserveValue = -100;  // *lastReserve at the call, when set
    void* lastFreed = nullptr;
    uint32_t lastDevType = 0xFFFFFFFF;
    bool failNext = false;
    std::deque<void*> forced;  // addresses handed out before the arena's next block
    size_t used = 0;
    // This alignment, together with block sizes that are multiples of 64, keeps each block aligned
    // to 64 bytes.
    alignas(64) unsigned char arena[64 * 1024];
    HostBufferHandle handle{};

    static RecordingHost& Get() {
        static RecordingHost host;
        return host;
    }
    // Clears the record and the arena.
    void Reset() {
        allocs = frees = 0;
        lastSize = 0;
        lastName.clear();
        lastReserve = nullptr;
        lastReserveValue = -100;
        lastFreed = nullptr;
        lastDevType = 0xFFFFFFFF;
        failNext = false;
        forced.clear();
        // Gives the whole arena back without wiping its bytes, so addresses handed out before will
        // be handed out again.
        used = 0;
    }
    bool InArena(const void* p) const {
        auto* b = static_cast<const unsigned char*>(p);
        return b >= arena && b < arena + sizeof(arena);
    }

    static HostAllocatorDescriptor Descriptor() {
        // Value initialisation leaves the entries not assigned below null.
        HostAllocatorDescriptor d{};
        d.Allocate = &Allocate;
        d.Free = &Free;
        d.GetIbuf = &GetIbuf;
        return d;
    }

  private:
    RecordingHost() {
        // The lambdas call Get() when they are invoked, not here; calling it during construction
        // would re-enter the initialisation of the static object.
        handle.GetAddress = [](HostBufferHandle*) -> void* { return Get().arena; };
        handle.GetSize = [](HostBufferHandle*) { return kSize; };
        handle.GetSharedFD = [](HostBufferHandle*) { return kFd; };
        handle.InvalidCache = [](HostBufferHandle*) { return true; };
        handle.FlushCache = [](HostBufferHandle*) { return true; };
        handle.GetOffset = [](HostBufferHandle*) { return 8192u; };
        handle.GetPoolSize = [](HostBufferHandle*) { return kPoolSize; };
        handle.GetBufId = [](HostBufferHandle*) { return kBufId; };
        handle.GetDevIOVA = [](HostBufferHandle*, uint32_t devType) {
            Get().lastDevType = devType;
            return kIovaBase + devType;
        };
    }
    static void* Allocate(uint32_t size, const char* name, int32_t* reserve) {
        RecordingHost& h = Get();
        // Counted before any outcome is decided, so failed requests are included.
        ++h.allocs;
        h.lastSize = size;
        h.lastName = name != nullptr ? name : "(null)";
        h.lastReserve = reserve;
        h.lastReserveValue = reserve != nullptr ? *reserve : -100;
        if (h.failNext) {
            // Cleared on use, so just one request fails.
            h.failNext = false;
            return nullptr;
        }
        // Forced addresses go out in order and take no arena space; one outside the arena has no
        // handle.
        if (!h.forced.empty()) {
            void* p = h.forced.front();
            h.forced.pop_front();
            return p;
        }
        // Rounds up to a multiple of 64: for 100, 163 / 64 is 2, giving 128, while 64 stays 64.
        size_t block = (size + 63) / 64 * 64;
        if (h.used + block > sizeof(h.arena)) {
            return nullptr;
        }
        void* p = h.arena + h.used;
        h.used += block;
        return p;
    }
    // Only records the call. The block is not reused before Reset, so arena addresses stay
    // distinct within a test.
    static void Free(void* ptr, const char* name, int32_t* reserve) {
        RecordingHost& h = Get();
        ++h.frees;
        h.lastFreed = ptr;
        h.lastName = name != nullptr ? name : "(null)";
        h.lastReserve = reserve;
        h.lastReserveValue = reserve != nullptr ? *reserve : -100;
    }
    static HostBufferHandle* GetIbuf(void* address) {
        RecordingHost& h = Get();
        return h.InArena(address) ? &h.handle : nullptr;
    }
};

}  // namespace vtest
