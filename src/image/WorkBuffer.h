// Named work-buffer allocation through the pool allocator (kind 1) or the RPC-memory allocator
// (kind 2), traced while the memory-debug switch is on, and the owning pointer over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

namespace PLQ {

// `size` bytes from the pool allocator; null (and an error line) for a size of 0 or less, a
// failed allocation or a failed trace insert.
void* __Malloc(int32_t size, const char* name);
// Gives back a buffer of __Malloc. A buffer the trace does not know is left allocated.
void __Free(void* ptr, const char* name);
// The same through the RPC-memory allocator.
void* __RPCMalloc(int32_t size, const char* name);
void __RPCFree(void* ptr, const char* name);

template <typename T>
using UniqueBufPtr = std::unique_ptr<T[], std::function<void(T*)>>;

// Owns `size` bytes (not elements) from __Malloc, given back with __Free under the same name;
// `name` must outlive the pointer (the plug-ins pass their operation name). Size 0 holds null
// and no deleter. Elements are not constructed, so T must be trivial.
template <typename T>
UniqueBufPtr<T> MakeUniquePtr(size_t size, const char* name) {
    static_assert(std::is_trivial<T>::value, "work buffers hold raw elements");
    if (size == 0) {
        return UniqueBufPtr<T>();
    }
    // A size beyond int32 must not wrap into a small buffer: it is refused as illegal.
    int32_t bytes = size > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(size);
    T* ptr = static_cast<T*>(__Malloc(bytes, name));
    return UniqueBufPtr<T>(ptr, [name](T* p) { __Free(p, name); });
}

}  // namespace PLQ
