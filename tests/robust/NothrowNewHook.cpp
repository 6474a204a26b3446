#include "NothrowNewHook.h"

#include <dlfcn.h>

#include <atomic>
#include <new>

#include "FailCountdown.h"

namespace vtest {
namespace {

std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gCalls{0};
hostfaults::FailCountdown gCountdown;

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
    return gCountdown.Take();
}

}  // namespace

uint64_t NothrowNewCalls() {
    return gCalls.load();
}

void CountNothrowNew(bool on) {
    gCounting.store(on);
}

void FailNthNothrowNew(int n) {
    gCountdown.Arm(n);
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
