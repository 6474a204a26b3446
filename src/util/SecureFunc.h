// Bounds-checked copies, fills and formatting, with their own error codes.
#pragma once

#include <cstdarg>
#include <cstddef>

using errno_t = int;

namespace PLQ {
constexpr errno_t EOK = 0;
constexpr errno_t kSecEinval = 22;             // destination null
constexpr errno_t kSecErange = 34;             // destination size 0 or too large
constexpr errno_t kSecEinvalAndReset = 150;    // source null; destination cleared
constexpr errno_t kSecErangeAndReset = 162;    // count above the destination size
constexpr errno_t kSecEoverlapAndReset = 182;  // ranges overlap; destination cleared
constexpr size_t kSecStringMaxLen = 0x7FFFFFFF;
}  // namespace PLQ

errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count);
errno_t memset_s(void* dest, size_t destMax, int c, size_t count);
int vsnprintf_s(char* dest, size_t destMax, size_t count, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
