// Row kernels of mirror padding. Highway compiles the vector part once per SIMD target
// (this file includes itself through foreach_target.h) and picks the best one at run time.
// The borders are short (16 pixels with the usual overlap), so the kernels work in fixed
// 128-bit and 64-bit vectors and leave the last few pixels to a plain loop.
#undef HWY_TARGET_INCLUDE
// The path must stay that of this file: foreach_target.h includes it again for each further
// target, so moving or renaming the file means changing it here too.
#define HWY_TARGET_INCLUDE "algo/MirrorPaddingKernels.cpp"
#include "algo/MirrorPaddingKernels.h"

#include <hwy/foreach_target.h>  // must precede highway.h
#include <hwy/highway.h>

// Up to HWY_AFTER_NAMESPACE the functions are compiled with the current target's instructions
// enabled, and HWY_NAMESPACE gives each target's copy its own name.
HWY_BEFORE_NAMESPACE();
namespace PLQ {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// Byte positions that reverse a vector of N 8-bit lanes (N = 8 or 16).
template <class D>
HWY_INLINE hn::Vec<D> ReverseByteIndices(D d) {
    alignas(16) static constexpr uint8_t kDescending[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                            7,  6,  5,  4,  3,  2,  1, 0};
    // N = 16 loads the whole table, 15 down to 0. N = 8 starts at entry 8 and loads 7 down to 0,
    // which are valid positions in the shorter vector.
    return hn::LoadU(d, kDescending + 16 - hn::MaxLanes(d));
}

// Writes whole blocks of N forwards while reading them from the end of the source, and returns how
// far it got so that the next, narrower step can go on. With count 27, the 16-byte step moves
// source bytes 11 to 26, the 8-byte step bytes 3 to 10, and the plain loop the last three.
template <size_t N>
HWY_INLINE int32_t MirrorBytesBy(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, int32_t count,
                                 int32_t done) {
    const hn::FixedTag<uint8_t, N> d;
    const auto idx = ReverseByteIndices(d);
    for (; done + static_cast<int32_t>(N) <= count; done += N) {
        const auto v = hn::LoadU(d, src + count - done - N);
        hn::StoreU(hn::TableLookupBytes(v, idx), d, dst + done);
    }
    return done;
}

// Splitting the samples into r, g and b vectors reverses the pixels but keeps the order inside
// each one; reversing the raw bytes would turn r g b into b g r.
template <size_t N>
HWY_INLINE int32_t MirrorRGB8By(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, int32_t count,
                                int32_t done) {
    const hn::FixedTag<uint8_t, N> d;
    const auto idx = ReverseByteIndices(d);
    for (; done + static_cast<int32_t>(N) <= count; done += N) {
        hn::Vec<decltype(d)> r, g, b;
        hn::LoadInterleaved3(d, src + 3 * (count - done - N), r, g, b);
        hn::StoreInterleaved3(hn::TableLookupBytes(r, idx), hn::TableLookupBytes(g, idx),
                              hn::TableLookupBytes(b, idx), d, dst + 3 * done);
    }
    return done;
}

// Reverses whole 16-bit lanes, since the byte table used above would also swap the two bytes of
// each sample.
template <size_t N>
HWY_INLINE int32_t MirrorRGB16By(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst, int32_t count,
                                 int32_t done) {
    const hn::FixedTag<uint16_t, N> d;
    for (; done + static_cast<int32_t>(N) <= count; done += N) {
        hn::Vec<decltype(d)> r, g, b;
        hn::LoadInterleaved3(d, src + 3 * (count - done - N), r, g, b);
        hn::StoreInterleaved3(hn::Reverse(d, r), hn::Reverse(d, g), hn::Reverse(d, b), d, dst + 3 * done);
    }
    return done;
}

#endif  // HWY_TARGET != HWY_SCALAR

void MirrorRowYImpl(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, int32_t count) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // The wide step must come first: after the 8-byte step fewer than 8 pixels remain, so the
    // 16-byte one would never run.
    i = MirrorBytesBy<16>(src, dst, count, i);
    i = MirrorBytesBy<8>(src, dst, count, i);
#endif
    // Finishes what the vectors left, or does the entire row on the scalar target, where i is
    // still 0.
    for (; i < count; ++i) {
        dst[i] = src[count - 1 - i];
    }
}

void MirrorRowRGBImpl(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, int32_t count) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    i = MirrorRGB8By<16>(src, dst, count, i);
    i = MirrorRGB8By<8>(src, dst, count, i);
#endif
    for (; i < count; ++i) {
        const uint8_t* s = src + 3 * (count - 1 - i);
        dst[3 * i] = s[0];
        dst[3 * i + 1] = s[1];
        dst[3 * i + 2] = s[2];
    }
}

void MirrorRowRGB16Impl(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst, int32_t count) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // Eight and four lanes, because the samples are twice as wide. A count of 14 splits into 8, 4
    // and 2 in the loop.
    i = MirrorRGB16By<8>(src, dst, count, i);
    i = MirrorRGB16By<4>(src, dst, count, i);
#endif
    for (; i < count; ++i) {
        const uint16_t* s = src + 3 * (count - 1 - i);
        dst[3 * i] = s[0];
        dst[3 * i + 1] = s[1];
        dst[3 * i + 2] = s[2];
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace PLQ
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cstdint>

#include "util/MemoryRanges.h"

namespace PLQ {

// These tables of per-target versions are what HWY_DYNAMIC_DISPATCH picks from; they stand under
// HWY_ONCE so that they are defined a single time.
HWY_EXPORT(MirrorRowYImpl);
HWY_EXPORT(MirrorRowRGBImpl);
HWY_EXPORT(MirrorRowRGB16Impl);

void MirrorRowY(const uint8_t* src, uint8_t* dst, int32_t count) {
    // A border of width 0 ends here. The test must precede the cast below, which would turn a
    // negative count into a huge size.
    if (count <= 0) {
        return;
    }
    // The vector kernels declare their pointers HWY_RESTRICT, so overlapping ranges must not reach
    // them and take the plain loop.
    if (Overlap(src, dst, static_cast<size_t>(count))) {
        MirrorRowY_C(src, dst, count);
        return;
    }
    HWY_DYNAMIC_DISPATCH(MirrorRowYImpl)(src, dst, count);
}

void MirrorRowRGB(const uint8_t* src, uint8_t* dst, int32_t count) {
    if (count <= 0) {
        return;
    }
    if (Overlap(src, dst, 3 * static_cast<size_t>(count))) {
        MirrorRowRGB_C(src, dst, count);
        return;
    }
    HWY_DYNAMIC_DISPATCH(MirrorRowRGBImpl)(src, dst, count);
}

void MirrorRowRGB16(const uint16_t* src, uint16_t* dst, int32_t count) {
    if (count <= 0) {
        return;
    }
    // Six bytes a pixel, three samples of two bytes: 16 pixels span 96 bytes.
    if (Overlap(src, dst, 6 * static_cast<size_t>(count))) {
        MirrorRowRGB16_C(src, dst, count);
        return;
    }
    HWY_DYNAMIC_DISPATCH(MirrorRowRGB16Impl)(src, dst, count);
}

}  // namespace PLQ
#endif  // HWY_ONCE
