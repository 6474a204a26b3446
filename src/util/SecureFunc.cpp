/*
 * Copies, fills and formats into a destination of stated size, checking the arguments before
 * writing. The copy and the fill return an error code, the formatters the text length or -1.
 * Several failures also overwrite the destination, so its old contents do not survive them.
 */
#include "util/SecureFunc.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace PLQ;

namespace {

bool DestSizeInvalid(size_t destMax) {
    return destMax == 0 || destMax > kSecStringMaxLen;
}

bool RangesDisjoint(const void* dest, const void* src, size_t count) {
    auto d = reinterpret_cast<uintptr_t>(dest);
    auto s = reinterpret_cast<uintptr_t>(src);
    // Ranges that only touch are disjoint: d = 100, s = 108, count = 8 passes. Equal addresses
    // fail both halves and are dealt with by the caller.
    return (s < d && s + count <= d) || (d < s && d + count <= s);
}

}  // namespace

errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count) {
    // The valid copy is settled in one test; the checks below only find out why it did not apply.
    if (count != 0 && destMax <= kSecStringMaxLen && dest != nullptr && src != nullptr && count <= destMax &&
        RangesDisjoint(dest, src, count)) {
        std::memcpy(dest, src, count);
        return EOK;
    }
    // Must come before the clearing branches, which use destMax as the length to wipe.
    if (DestSizeInvalid(destMax)) {
        return kSecErange;
    }
    if (dest == nullptr) {
        return kSecEinval;
    }
    if (src == nullptr) {
        std::memset(dest, 0, destMax);
        return kSecEinvalAndReset;
    }
    if (count > destMax) {
        std::memset(dest, 0, destMax);
        return kSecErangeAndReset;
    }
    // Copying a buffer onto itself or copying nothing counts as success and leaves the destination
    // as it is.
    if (dest == src || count == 0) {
        return EOK;
    }
    // Only overlapping ranges are left here.
    std::memset(dest, 0, destMax);
    return kSecEoverlapAndReset;
}

errno_t memset_s(void* dest, size_t destMax, int c, size_t count) {
    if (destMax <= kSecStringMaxLen && dest != nullptr && count <= destMax) {
        std::memset(dest, c, count);
        return EOK;
    }
    if (DestSizeInvalid(destMax)) {
        return kSecErange;
    }
    if (dest == nullptr) {
        return kSecEinval;
    }
    // Here the whole destination is filled with c, not zeroed, although the call reports an error.
    std::memset(dest, c, destMax);
    return kSecErangeAndReset;
}

int vsnprintf_s(char* dest, size_t destMax, size_t count, const char* format, va_list args) {
    if (count > kSecStringMaxLen - 1 || DestSizeInvalid(destMax) || dest == nullptr || format == nullptr) {
        if (dest != nullptr && !DestSizeInvalid(destMax)) {
            dest[0] = '\0';
        }
        return -1;
    }
    va_list copy;
    // Formatting consumes the copy, so the caller's args stay usable.
    va_copy(copy, args);
    int result;
    if (count < destMax) {
        // Room for `count` characters; a longer result is cut there and reported as -1.
        int n = std::vsnprintf(dest, count + 1, format, copy);
        if (n < 0) {
            dest[0] = '\0';
            result = -1;
        } else {
            result = static_cast<size_t>(n) > count ? -1 : n;
        }
    } else {
        // The text and its terminator must fit destMax; otherwise the result is emptied, whereas
        // the branch above keeps the cut text.
        int n = std::vsnprintf(dest, destMax, format, copy);
        if (n < 0 || static_cast<size_t>(n) >= destMax) {
            dest[0] = '\0';
            result = -1;
        } else {
            result = n;
        }
    }
    va_end(copy);
    return result;
}

int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf_s(dest, destMax, count, format, args);
    va_end(args);
    return n;
}
