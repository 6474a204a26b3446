// File output for dumps: raw buffers and YUV 4:2:0 frames.
#pragma once

#include <cstdint>

namespace PLQ {

// Writes `length` bytes to a new file at `path` (replacing it). Paths containing "./" or
// "../" are refused with RC_OpenFailed and nothing is created.
uint32_t WriteFile(const char* path, const void* data, int32_t length);

// Writes one 4:2:0 frame (height × stride × 3 / 2 bytes) to `fileName`; `append` 0
// replaces the file, any other value appends. Returns 1 at once when `enabled` is false.
uint32_t WriteBufToFile(const void* data, int32_t width, int32_t height, int32_t stride, const char* fileName,
                        int32_t append, bool enabled);

}  // namespace PLQ
