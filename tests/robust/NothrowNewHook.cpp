#include "NothrowNewHook.h"

#include <dlfcn.h>

#include <atomic>
#include <new>

namespace vtest {
namespace {

std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gCalls{0};
std::atomic<int> gCountdown{0};

// The load address of this executable.
void* ExecutableBase() {
    static void* base = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<void*>(&ExecutableBase), &info) != 0 ? info.dli_fbase : nullptr;
    }();
    return base;
}

// True when this allocation, made from `caller`, is to fail.
bool Fails(void* caller) {
    if (!gCounting.load(std::memory_order_relaxed)) {
        return false;
    }
    Dl_info info{};
    if (dladdr(caller, &info) == 0 || info.dli_fbase != ExecutableBase()) {
        return false;
    }
    gCalls.fetch_add(1);
    int n = gCountdown.load();
    while (n > 0) {
        if (gCountdown.compare_exchange_weak(n, n - 1)) {
            return n == 1;
        }
    }
    return false;
}

}  // namespace

uint64_t NothrowNewCalls() {
    return gCalls.load();
}

void CountNothrowNew(bool on) {
    gCounting.store(on);
}

void FailNthNothrowNew(int n) {
    gCountdown.store(n > 0 ? n : 0);
}

}  // namespace vtest

// Both forward to the throwing forms, so that the sanitizers' allocators keep pairing every
// allocation with its delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (vtest::Fails(__builtin_return_address(0))) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (vtest::Fails(__builtin_return_address(0))) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
