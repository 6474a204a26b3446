// A camera-style memory pool for the compute tests: one memfd mapping carved into buffers
// whose handles answer like the camera host's.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "HostAllocator.h"

namespace vtest {

class FakePool {
  public:
    struct Buffer {
        HostBufferHandle handle;  // first: the entries get the handle's address as `self`
        FakePool* pool;
        uint32_t offset;
        uint32_t size;
    };

    // `bufId` is what every buffer of this pool reports: the adapter caches one import per id.
    FakePool(size_t bytes, uint32_t bufId) : size_(bytes), bufId_(bufId) {
        fd_ = memfd_create("fake_pool", MFD_CLOEXEC);
        if (fd_ >= 0 && ftruncate(fd_, static_cast<off_t>(bytes)) == 0) {
            void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            map_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        }
    }
    ~FakePool() {
        if (map_ != nullptr) {
            munmap(map_, size_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FakePool(const FakePool&) = delete;
    FakePool& operator=(const FakePool&) = delete;

    bool ok() const { return map_ != nullptr; }
    uint8_t* map() const { return map_; }
    int fd() const { return fd_; }
    size_t size() const { return size_; }
    // Lets a test hand out a bad descriptor without closing the real one.
    void ReportFd(int fd) { reportedFd_ = fd; }

    HostBufferHandle* Carve(uint32_t offset, uint32_t bytes) {
        auto b = std::make_unique<Buffer>();
        b->handle = HostBufferHandle{};
        b->handle.GetAddress = [](HostBufferHandle* h) -> void* {
            Buffer* self = reinterpret_cast<Buffer*>(h);
            return self->pool->map_ + self->offset;
        };
        b->handle.GetSize = [](HostBufferHandle* h) { return reinterpret_cast<Buffer*>(h)->size; };
        b->handle.GetSharedFD = [](HostBufferHandle* h) {
            FakePool* p = reinterpret_cast<Buffer*>(h)->pool;
            return p->reportedFd_ != kNoOverride ? p->reportedFd_ : p->fd_;
        };
        b->handle.InvalidCache = [](HostBufferHandle* h) {
            FakePool* p = reinterpret_cast<Buffer*>(h)->pool;
            ++p->invalidates;
            return p->cacheResult;
        };
        b->handle.FlushCache = [](HostBufferHandle* h) {
            FakePool* p = reinterpret_cast<Buffer*>(h)->pool;
            ++p->flushes;
            return p->cacheResult;
        };
        b->handle.GetOffset = [](HostBufferHandle* h) { return reinterpret_cast<Buffer*>(h)->offset; };
        b->handle.GetPoolSize = [](HostBufferHandle* h) {
            return static_cast<int32_t>(reinterpret_cast<Buffer*>(h)->pool->size_);
        };
        b->handle.GetBufId = [](HostBufferHandle* h) { return reinterpret_cast<Buffer*>(h)->pool->bufId_; };
        b->handle.GetDevIOVA = [](HostBufferHandle*, uint32_t) -> uint64_t { return 0; };
        b->pool = this;
        b->offset = offset;
        b->size = bytes;
        buffers_.push_back(std::move(b));
        return &buffers_.back()->handle;
    }

    // The handle of the buffer holding `address`, or null.
    HostBufferHandle* Find(const void* address) {
        auto* a = static_cast<const uint8_t*>(address);
        for (auto& b : buffers_) {
            if (a >= map_ + b->offset && a < map_ + b->offset + b->size) {
                return &b->handle;
            }
        }
        return nullptr;
    }

    // Calls of the handles' cache entries, and what they answer.
    int flushes = 0;
    int invalidates = 0;
    bool cacheResult = true;

  private:
    static constexpr int kNoOverride = -1000;
    int fd_ = -1;
    size_t size_;
    uint32_t bufId_;
    uint8_t* map_ = nullptr;
    int reportedFd_ = kNoOverride;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace vtest
