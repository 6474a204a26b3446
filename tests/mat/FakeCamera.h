// A camera host allocator for the Mat tests: buffers carved from one memfd pool, each with
// a handle the pool allocator finds by address. Registered as the process's pool allocator.
#pragma once

#include <string>
#include <vector>

#include "FakePool.h"
#include "image/IMMAllocator.h"

namespace vtest {

class FakeCamera {
  public:
    struct Call {
        std::string what;  // "alloc" or "free"
        std::string name;
        bool reserveNull;
        int32_t reserveValue;
    };

    FakeCamera() : pool(size_t{1} << 22, NextBufId()) {
        current_ = this;
        descriptor.Allocate = &Allocate;
        descriptor.Free = &Free;
        descriptor.GetIbuf = &GetIbuf;
    }
    ~FakeCamera() { current_ = nullptr; }
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    bool Register() { return PLQ::GetAllocator(PLQ::MM_POOL)->RegisterAllocator(&descriptor); }

    HostAllocatorDescriptor descriptor{};
    FakePool pool;
    std::vector<Call> calls;
    bool failAllocations = false;

  private:
    static uint32_t NextBufId() {
        static uint32_t id = 100;
        return ++id;
    }
    static Call Record(const char* what, const char* name, int32_t* reserve) {
        return Call{what, name != nullptr ? name : "", reserve == nullptr, reserve != nullptr ? *reserve : 0};
    }
    static void* Allocate(uint32_t size, const char* name, int32_t* reserve) {
        FakeCamera* c = current_;
        if (c == nullptr) {
            return nullptr;
        }
        c->calls.push_back(Record("alloc", name, reserve));
        // Buffers start at 4096-byte offsets, as the camera host's do, and never at 0, so
        // that every conversion takes the sub-buffer path.
        uint32_t at = c->next_;
        if (c->failAllocations || at + size > c->pool.size()) {
            return nullptr;
        }
        c->next_ = (at + size + 4095u) & ~4095u;
        HostBufferHandle* h = c->pool.Carve(at, size);
        return h->GetAddress(h);
    }
    static void Free(void*, const char* name, int32_t* reserve) {
        if (current_ != nullptr) {
            current_->calls.push_back(Record("free", name, reserve));
        }
    }
    static HostBufferHandle* GetIbuf(void* address) {
        return current_ != nullptr ? current_->pool.Find(address) : nullptr;
    }

    static inline FakeCamera* current_ = nullptr;
    uint32_t next_ = 4096;
};

}  // namespace vtest
