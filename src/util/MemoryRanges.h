// Byte ranges of the row kernels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PLQ {

// Whether two ranges of `bytes` bytes from a and b share a byte. The vector loops load ahead
// of what they store, so a row whose source and destination overlap goes the plain way.
inline bool Overlap(const void* a, const void* b, size_t bytes) {
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bytes && pb < pa + bytes;
}

}  // namespace PLQ
