// Pools of memfd shared memory with a first-fit free list each, and one handle per buffer.
#include "CameraHost.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Carves buffers out of memfd mappings and keeps one record per live buffer, found by its start
// address. An allocation tries the free extents of the existing pools and maps a new pool when
// none fits; a free returns the extent to its pool, which stays mapped until it is explicitly
// released. One mutex in HostState guards pools, records and counters. The handle callbacks read
// their record without it, so a handle may be used only while its buffer is live.
struct Pool;

// The handle must stay the first member: the library hands us back the handle pointer.
struct Buffer {
    HostBufferHandle handle;
    Pool* pool;
    uint8_t* address;
    uint32_t size;
    uint32_t offset;
    uint32_t span;  // bytes reserved in the pool: size rounded up to the alignment
};
static_assert(offsetof(Buffer, handle) == 0, "the handle starts the record");

struct Pool {
    uint32_t id = 0;
    int fd = -1;
    uint8_t* base = nullptr;
    uint32_t size = 0;
    int live = 0;
    std::map<uint32_t, uint32_t> freeExtents;  // offset -> length, disjoint and coalesced

    // First fit; returns the offset or UINT32_MAX.
    uint32_t Take(uint32_t span) {
        // The map is ordered by offset, so the lowest extent that is long enough wins. With {0:
        // 32768} free, taking 8192 returns 0 and leaves {8192: 24576}.
        for (auto it = freeExtents.begin(); it != freeExtents.end(); ++it) {
            if (it->second < span) {
                continue;
            }
            uint32_t offset = it->first;
            uint32_t rest = it->second - span;
            freeExtents.erase(it);
            if (rest > 0) {
                freeExtents.emplace(offset + span, rest);
            }
            return offset;
        }
        return UINT32_MAX;
    }

    // Needs the span that Take was given, not the buffer's size. It joins the extent after, then
    // the one before: with {0: 4096, 12288: 4096} free, giving back 8192 bytes at 4096 leaves the
    // single extent {0: 16384}.
    void Give(uint32_t offset, uint32_t span) {
        auto next = freeExtents.lower_bound(offset);
        if (next != freeExtents.end() && offset + span == next->first) {
            span += next->second;
            next = freeExtents.erase(next);
        }
        if (next != freeExtents.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == offset) {
                prev->second += span;
                return;
            }
        }
        freeExtents.emplace(offset, span);
    }
};

struct HostState {
    std::mutex mutex;
    // Held through pointers so that a Buffer's pool pointer stays valid when the vector grows or
    // drops another pool.
    std::vector<std::unique_ptr<Pool>> pools;
    std::map<uintptr_t, std::unique_ptr<Buffer>> buffers;  // by start address
    uint32_t nextPoolId = 1;
    uint32_t poolSize = CAMERA_HOST_DEFAULT_POOL_SIZE;
    int failCountdown = 0;
    int unknownFrees = 0;
    uint64_t allocations = 0;
};

// Never destroyed: the library may free buffers while the process exits.
HostState& State() {
    static HostState* state = new HostState();
    return *state;
}

// Works in 64 bits so the rounding cannot wrap: 5000 gives 8192, while a uint32_t above 4294963200
// would round to 2^32 and gives 0, which callers treat as unusable.
uint32_t AlignUp(uint64_t v) {
    uint64_t a = (v + CAMERA_HOST_BUFFER_ALIGN - 1) / CAMERA_HOST_BUFFER_ALIGN * CAMERA_HOST_BUFFER_ALIGN;
    return a > UINT32_MAX ? 0 : static_cast<uint32_t>(a);
}

// The caller holds the mutex. A failed system call closes the descriptor and returns null before
// an id is used up.
Pool* NewPool(HostState& s, uint32_t size) {
    int fd = memfd_create("varelo-camera-pool", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return nullptr;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto pool = std::make_unique<Pool>();
    pool->id = s.nextPoolId++;
    pool->fd = fd;
    pool->base = static_cast<uint8_t*>(base);
    pool->size = size;
    pool->freeExtents.emplace(0, size);
    s.pools.push_back(std::move(pool));
    return s.pools.back().get();
}

Buffer* Self(HostBufferHandle* h) {
    return reinterpret_cast<Buffer*>(h);
}

void* HGetAddress(HostBufferHandle* h) {
    return Self(h)->address;
}
uint32_t HGetSize(HostBufferHandle* h) {
    return Self(h)->size;
}
int32_t HGetSharedFD(HostBufferHandle* h) {
    return Self(h)->pool->fd;
}
bool HCacheOp(HostBufferHandle*) {
    return true;
}
uint32_t HGetOffset(HostBufferHandle* h) {
    return Self(h)->offset;
}
int32_t HGetPoolSize(HostBufferHandle* h) {
    return static_cast<int32_t>(Self(h)->pool->size);
}
// Buffers of one pool share its id: it names what an importer maps once.
uint32_t HGetBufId(HostBufferHandle* h) {
    return Self(h)->pool->id;
}
// A made-up device address: the pool id in the upper half, the offset in the lower.
uint64_t HGetDevIOVA(HostBufferHandle* h, uint32_t) {
    // Pool 2 at offset 8192 gives 0x200002000.
    return (static_cast<uint64_t>(Self(h)->pool->id) << 32) | Self(h)->offset;
}

HostBufferHandle MakeHandle() {
    HostBufferHandle h{};
    h.GetAddress = HGetAddress;
    h.GetSize = HGetSize;
    h.GetSharedFD = HGetSharedFD;
    h.InvalidCache = HCacheOp;
    h.FlushCache = HCacheOp;
    h.GetOffset = HGetOffset;
    h.GetPoolSize = HGetPoolSize;
    h.GetBufId = HGetBufId;
    h.GetDevIOVA = HGetDevIOVA;
    return h;
}

void* DescAllocate(uint32_t size, const char* name, int32_t*) {
    return CameraHostAllocBuffer(size, name);
}
void DescFree(void* ptr, const char*, int32_t*) {
    CameraHostFreeBuffer(ptr);
}
HostBufferHandle* DescGetIbuf(void* address) {
    return CameraHostGetIbuf(address);
}

}  // namespace

extern "C" {

const HostAllocatorDescriptor* CameraHostDescriptor(void) {
    static const HostAllocatorDescriptor descriptor = {DescAllocate, nullptr, DescFree, DescGetIbuf};
    return &descriptor;
}

void* CameraHostAllocBuffer(uint32_t size, const char*) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.allocations;
    // Counts down before the size check, so a request for 0 bytes uses up a step too. With 3 set,
    // two requests go on and the third returns null, after which the counter rests at 0.
    if (s.failCountdown > 0 && --s.failCountdown == 0) {
        return nullptr;
    }
    uint32_t span = AlignUp(size);
    if (size == 0 || span == 0) {
        return nullptr;
    }
    Pool* pool = nullptr;
    uint32_t offset = UINT32_MAX;
    for (auto& p : s.pools) {
        offset = p->Take(span);
        if (offset != UINT32_MAX) {
            pool = p.get();
            break;
        }
    }
    if (pool == nullptr) {
        // A pool of at least span bytes guarantees that the Take below succeeds; with the default
        // size, a 40 MiB buffer gets a 40 MiB pool.
        pool = NewPool(s, span > s.poolSize ? span : s.poolSize);
        if (pool == nullptr) {
            return nullptr;
        }
        offset = pool->Take(span);
    }
    auto buffer = std::unique_ptr<Buffer>(
        new (std::nothrow) Buffer{MakeHandle(), pool, pool->base + offset, size, offset, span});
    if (buffer == nullptr) {
        // The extent was already taken, so without this the pool would lose that space.
        pool->Give(offset, span);
        return nullptr;
    }
    ++pool->live;
    void* address = buffer->address;
    s.buffers.emplace(reinterpret_cast<uintptr_t>(address), std::move(buffer));
    return address;
}

void CameraHostFreeBuffer(void* address) {
    if (address == nullptr) {
        return;
    }
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Needs the exact start address, so a pointer into the middle of a buffer, or one freed before
    // and not handed out again, is counted and ignored.
    auto it = s.buffers.find(reinterpret_cast<uintptr_t>(address));
    if (it == s.buffers.end()) {
        ++s.unknownFrees;
        return;
    }
    // The erase below destroys the record b refers to, and the handle inside it, so the pool is
    // updated first.
    Buffer& b = *it->second;
    b.pool->Give(b.offset, b.span);
    --b.pool->live;
    s.buffers.erase(it);
}

HostBufferHandle* CameraHostGetIbuf(void* address) {
    if (address == nullptr) {
        return nullptr;
    }
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto key = reinterpret_cast<uintptr_t>(address);
    // Finds the first buffer starting beyond the address, then steps back to the one that may hold
    // it. For a 100-byte buffer at 0x1000, 0x1063 matches but 0x1064 gives null, though the
    // reserved span runs on to 0x2000.
    auto it = s.buffers.upper_bound(key);
    if (it == s.buffers.begin()) {
        return nullptr;
    }
    --it;
    Buffer& b = *it->second;
    if (key - it->first >= b.size) {
        return nullptr;
    }
    return &b.handle;
}

int CameraHostLiveBuffers(void) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.buffers.size());
}

int CameraHostPools(void) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.pools.size());
}

int CameraHostUnknownFrees(void) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.unknownFrees;
}

uint64_t CameraHostAllocations(void) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.allocations;
}

void CameraHostFailNthAllocation(int n) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failCountdown = n > 0 ? n : 0;
}

void CameraHostSetPoolSize(uint32_t bytes) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint32_t size = AlignUp(bytes);
    // AlignUp gives 0 both for 0 and for a value too large to round, so both restore the default.
    s.poolSize = size != 0 ? size : CAMERA_HOST_DEFAULT_POOL_SIZE;
}

int CameraHostReleaseEmptyPools(void) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    int released = 0;
    for (auto it = s.pools.begin(); it != s.pools.end();) {
        Pool& p = **it;
        if (p.live != 0) {
            ++it;
            continue;
        }
        // Pool has no destructor of its own, so the mapping and descriptor must be released here,
        // before the record goes. With live at 0, no Buffer still points to it.
        munmap(p.base, p.size);
        close(p.fd);
        it = s.pools.erase(it);
        ++released;
    }
    return released;
}

}  // extern "C"
