// The plain references of the mirror-padding row kernels (MirrorPaddingKernels.h): the same
// bytes as the vector paths, sample by sample.
#include <cstdint>

#include "algo/MirrorPaddingKernels.h"

namespace PLQ {

void MirrorRowY_C(const uint8_t* src, uint8_t* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        dst[i] = src[count - 1 - i];
    }
}

void MirrorRowRGB_C(const uint8_t* src, uint8_t* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            dst[3 * i + c] = src[3 * (count - 1 - i) + c];
        }
    }
}

void MirrorRowRGB16_C(const uint16_t* src, uint16_t* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            dst[3 * i + c] = src[3 * (count - 1 - i) + c];
        }
    }
}

}  // namespace PLQ
