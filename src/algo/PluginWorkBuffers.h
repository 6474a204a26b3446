// The four work buffers of one network call, each from __Malloc under the name
// "CallNetEngine" and given back when the set goes out of scope, on every path.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "image/WorkBuffer.h"

namespace PLQ {

// Sizes in bytes, as wide products so that an overflowing frame cannot wrap to a small
// buffer: a size that is not in (0, INT32_MAX] is refused before anything is allocated.
struct WorkBufferSizes {
    int64_t srcRGBPadding;
    int64_t dstRGB;
    int64_t srcRGB;
    int64_t dsTmp;
};

// The product of `factors` in bytes, or -1 (a size Allocate refuses) when a factor is
// negative or the product does not fit in 64 bits.
int64_t BufferBytes(std::initializer_list<int64_t> factors);

class PluginWorkBuffers {
  public:
    // Allocates the four buffers in order. RC_InvalidArgument after an E line, with nothing
    // allocated, when a size is out of range; RC_Error after `allocFailLine` when an
    // allocation fails; else 0.
    uint32_t Allocate(const char* tag, const WorkBufferSizes& sizes, const char* allocFailLine);
    // Zeroes dstRGBBuf whole and the first `dsTmpZeroBytes` bytes of dsTmpBuffer.
    // Returns 0, or RC_Error after E "memset_s fail err = %d".
    uint32_t Zero(const char* tag, int64_t dsTmpZeroBytes);

    UniqueBufPtr<uint8_t> srcRGBPaddingBuf;
    UniqueBufPtr<uint8_t> dstRGBBuf;
    UniqueBufPtr<uint8_t> srcRGBBuf;
    UniqueBufPtr<uint8_t> dsTmpBuffer;
    WorkBufferSizes sizes{};
};

}  // namespace PLQ
