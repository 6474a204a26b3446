// The four work buffers of one network call, each from __Malloc under the name
// "CallNetEngine" and given back when the set goes out of scope, on every path.
#pragma once

#include <cstdint>

#include "image/WorkBuffer.h"

namespace PLQ {

// Sizes in bytes, as wide products so that an overflowing frame cannot wrap to a small
// buffer: a size that is not in (0, INT32_MAX] yields no buffer.
struct WorkBufferSizes {
    int64_t srcRGBPadding;
    int64_t dstRGB;
    int64_t srcRGB;
    int64_t dsTmp;
};

class PluginWorkBuffers {
  public:
    // Allocates the four buffers in order; false when any of them is missing.
    bool Allocate(const WorkBufferSizes& sizes);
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
