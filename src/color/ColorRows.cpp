// Vectorised colour row kernels. Highway compiles the vector part once per SIMD target (this
// file includes itself through foreach_target.h) and picks the best one at run time.
//
// YUV to RGB: 1024·Y is a multiple of 1024, so (1024·Y + c) >> 10 equals Y + (c >> 10) with
// the same floor. The chroma terms c >> 10 of a pair are computed once in 32-bit lanes,
// duplicated for the pair's two columns and added to the luma in 16-bit lanes; the
// saturating narrowing to bytes is the clamp to 0..255. One step converts 2·N columns of
// both rows, N being the number of 32-bit lanes (8 columns on 128-bit targets); the
// remaining columns go the plain way, two at a time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "color/ColorRows.cpp"
#include "color/ColorRows.h"

#include <hwy/foreach_target.h>  // must precede highway.h
#include <hwy/highway.h>

#include "color/ColorPixel.h"

HWY_BEFORE_NAMESPACE();
namespace PLQ {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// Each 32-bit lane's low 16 bits copied into its high half: as 16-bit lanes, the value of
// pair i serves columns 2i and 2i + 1.
template <class D32>
HWY_INLINE hn::Vec<D32> DupLow16(D32 d32, hn::Vec<D32> v) {
    return hn::Or(hn::ShiftLeft<16>(v), hn::And(v, hn::Set(d32, 0xFFFF)));
}

template <bool kVFirst>
HWY_INLINE int32_t NVToRGBBlocks(const uint8_t* HWY_RESTRICT y0, const uint8_t* HWY_RESTRICT y1,
                                 const uint8_t* HWY_RESTRICT uv, uint8_t* HWY_RESTRICT rgb0,
                                 uint8_t* HWY_RESTRICT rgb1, int32_t width) {
    const hn::ScalableTag<int32_t> d32;
    const hn::Repartition<int16_t, decltype(d32)> d16;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d16));
    const auto k128 = hn::Set(d16, 128);
    const auto kR = hn::Set(d32, 1434);
    const auto kGU = hn::Set(d32, -348);
    const auto kGV = hn::Set(d32, -727);
    const auto kB = hn::Set(d32, 1813);
    int32_t x = 0;
    for (; x + step <= width; x += step) {
        // Lane i of `pairs` holds pair i: its first byte in the low half, its second in the
        // high half, both centred and sign-extended.
        const auto pairs = hn::BitCast(d32, hn::Sub(hn::PromoteTo(d16, hn::LoadU(d8, uv + x)), k128));
        const auto first = hn::ShiftRight<16>(hn::ShiftLeft<16>(pairs));
        const auto second = hn::ShiftRight<16>(pairs);
        const auto u = kVFirst ? second : first;
        const auto v = kVFirst ? first : second;
        const auto cr = hn::BitCast(d16, DupLow16(d32, hn::ShiftRight<10>(hn::Mul(v, kR))));
        const auto cg =
            hn::BitCast(d16, DupLow16(d32, hn::ShiftRight<10>(hn::Add(hn::Mul(u, kGU), hn::Mul(v, kGV)))));
        const auto cb = hn::BitCast(d16, DupLow16(d32, hn::ShiftRight<10>(hn::Mul(u, kB))));

        const auto l0 = hn::PromoteTo(d16, hn::LoadU(d8, y0 + x));
        hn::StoreInterleaved3(hn::DemoteTo(d8, hn::Add(l0, cr)), hn::DemoteTo(d8, hn::Add(l0, cg)),
                              hn::DemoteTo(d8, hn::Add(l0, cb)), d8, rgb0 + 3 * x);
        const auto l1 = hn::PromoteTo(d16, hn::LoadU(d8, y1 + x));
        hn::StoreInterleaved3(hn::DemoteTo(d8, hn::Add(l1, cr)), hn::DemoteTo(d8, hn::Add(l1, cg)),
                              hn::DemoteTo(d8, hn::Add(l1, cb)), d8, rgb1 + 3 * x);
    }
    return x;
}

// Sums of neighbouring 16-bit lanes (2i and 2i + 1) as 32-bit lanes.
template <class DU32>
HWY_INLINE hn::Vec<DU32> PairSums(DU32 du32, hn::Vec<DU32> v) {
    return hn::Add(hn::And(v, hn::Set(du32, 0xFFFF)), hn::ShiftRight<16>(v));
}

// RGB to YUV: the luma sums stay below 65536, so they are exact in unsigned 16-bit lanes;
// the block sums and the chroma sums go in 32-bit lanes.
template <bool kVFirst>
HWY_INLINE int32_t RGBToNVBlocks(const uint8_t* HWY_RESTRICT rgb0, const uint8_t* HWY_RESTRICT rgb1,
                                 uint8_t* HWY_RESTRICT y0, uint8_t* HWY_RESTRICT y1, uint8_t* HWY_RESTRICT uv,
                                 int32_t width) {
    const hn::ScalableTag<int32_t> d32;
    const hn::Repartition<int16_t, decltype(d32)> d16;
    const hn::Rebind<uint16_t, decltype(d16)> du16;
    const hn::Repartition<uint32_t, decltype(du16)> du32;
    const hn::Rebind<uint8_t, decltype(d16)> d8;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d16));
    const auto kYR = hn::Set(du16, 77);
    const auto kYG = hn::Set(du16, 150);
    const auto kYB = hn::Set(du16, 29);
    const auto kYRound = hn::Set(du16, 128);
    const auto kOffset = hn::Set(d32, 131584);
    const auto k255 = hn::Set(d32, 255);
    const auto kZero = hn::Zero(d32);
    int32_t x = 0;
    for (; x + step <= width; x += step) {
        hn::Vec<decltype(d8)> r8, g8, b8;
        hn::LoadInterleaved3(d8, rgb0 + 3 * x, r8, g8, b8);
        const auto r0 = hn::PromoteTo(du16, r8);
        const auto g0 = hn::PromoteTo(du16, g8);
        const auto b0 = hn::PromoteTo(du16, b8);
        hn::LoadInterleaved3(d8, rgb1 + 3 * x, r8, g8, b8);
        const auto r1 = hn::PromoteTo(du16, r8);
        const auto g1 = hn::PromoteTo(du16, g8);
        const auto b1 = hn::PromoteTo(du16, b8);

        const auto luma0 = hn::ShiftRight<8>(
            hn::Add(hn::Add(hn::Mul(r0, kYR), hn::Mul(g0, kYG)), hn::Add(hn::Mul(b0, kYB), kYRound)));
        const auto luma1 = hn::ShiftRight<8>(
            hn::Add(hn::Add(hn::Mul(r1, kYR), hn::Mul(g1, kYG)), hn::Add(hn::Mul(b1, kYB), kYRound)));
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(d16, luma0)), d8, y0 + x);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(d16, luma1)), d8, y1 + x);

        const auto sr = hn::BitCast(d32, PairSums(du32, hn::BitCast(du32, hn::Add(r0, r1))));
        const auto sg = hn::BitCast(d32, PairSums(du32, hn::BitCast(du32, hn::Add(g0, g1))));
        const auto sb = hn::BitCast(d32, PairSums(du32, hn::BitCast(du32, hn::Add(b0, b1))));
        const auto u = hn::ShiftRight<10>(
            hn::Add(hn::Add(hn::Mul(sr, hn::Set(d32, -43)), hn::Mul(sg, hn::Set(d32, -85))),
                    hn::Add(hn::Mul(sb, hn::Set(d32, 128)), kOffset)));
        const auto v = hn::ShiftRight<10>(
            hn::Add(hn::Add(hn::Mul(sr, hn::Set(d32, 128)), hn::Mul(sg, hn::Set(d32, -107))),
                    hn::Add(hn::Mul(sb, hn::Set(d32, -21)), kOffset)));
        const auto uc = hn::Min(hn::Max(u, kZero), k255);
        const auto vc = hn::Min(hn::Max(v, kZero), k255);
        const auto pairs = kVFirst ? hn::Or(vc, hn::ShiftLeft<16>(uc)) : hn::Or(uc, hn::ShiftLeft<16>(vc));
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(d16, pairs)), d8, uv + x);
    }
    return x;
}

HWY_INLINE int32_t SwapRGB16Blocks(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst,
                                   int32_t count) {
    const hn::ScalableTag<uint16_t> d;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d));
    int32_t i = 0;
    for (; i + step <= count; i += step) {
        hn::Vec<decltype(d)> a, b, c;
        hn::LoadInterleaved3(d, src + 3 * i, a, b, c);
        hn::StoreInterleaved3(c, b, a, d, dst + 3 * i);
    }
    return i;
}

#endif  // HWY_TARGET != HWY_SCALAR

void NVToRGBRowPairImpl(const uint8_t* HWY_RESTRICT y0, const uint8_t* HWY_RESTRICT y1,
                        const uint8_t* HWY_RESTRICT uv, uint8_t* HWY_RESTRICT rgb0,
                        uint8_t* HWY_RESTRICT rgb1, int32_t width, bool vFirst) {
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    x = vFirst ? NVToRGBBlocks<true>(y0, y1, uv, rgb0, rgb1, width)
               : NVToRGBBlocks<false>(y0, y1, uv, rgb0, rgb1, width);
#endif
    for (; x + 1 < width; x += 2) {
        const int32_t u = uv[x + (vFirst ? 1 : 0)] - 128;
        const int32_t v = uv[x + (vFirst ? 0 : 1)] - 128;
        YuvToRgbPixel(y0[x], u, v, rgb0 + 3 * x);
        YuvToRgbPixel(y0[x + 1], u, v, rgb0 + 3 * x + 3);
        YuvToRgbPixel(y1[x], u, v, rgb1 + 3 * x);
        YuvToRgbPixel(y1[x + 1], u, v, rgb1 + 3 * x + 3);
    }
}

void RGBToNVRowPairImpl(const uint8_t* HWY_RESTRICT rgb0, const uint8_t* HWY_RESTRICT rgb1,
                        uint8_t* HWY_RESTRICT y0, uint8_t* HWY_RESTRICT y1, uint8_t* HWY_RESTRICT uv,
                        int32_t width, bool vFirst) {
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    x = vFirst ? RGBToNVBlocks<true>(rgb0, rgb1, y0, y1, uv, width)
               : RGBToNVBlocks<false>(rgb0, rgb1, y0, y1, uv, width);
#endif
    for (; x + 1 < width; x += 2) {
        RgbBlockToNv(rgb0 + 3 * x, rgb1 + 3 * x, y0 + x, y1 + x, uv + x, vFirst);
    }
}

void SwapRGB16RowImpl(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst, int32_t count) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    i = SwapRGB16Blocks(src, dst, count);
#endif
    for (; i < count; ++i) {
        const uint16_t a = src[3 * i];
        const uint16_t b = src[3 * i + 1];
        const uint16_t c = src[3 * i + 2];
        dst[3 * i] = c;
        dst[3 * i + 1] = b;
        dst[3 * i + 2] = a;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace PLQ
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace PLQ {

HWY_EXPORT(NVToRGBRowPairImpl);
HWY_EXPORT(RGBToNVRowPairImpl);
HWY_EXPORT(SwapRGB16RowImpl);

void NVToRGBRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* rgb0, uint8_t* rgb1,
                    int32_t width, bool vFirst) {
    HWY_DYNAMIC_DISPATCH(NVToRGBRowPairImpl)(y0, y1, uv, rgb0, rgb1, width, vFirst);
}

void RGBToNVRowPair(const uint8_t* rgb0, const uint8_t* rgb1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                    int32_t width, bool vFirst) {
    HWY_DYNAMIC_DISPATCH(RGBToNVRowPairImpl)(rgb0, rgb1, y0, y1, uv, width, vFirst);
}

void SwapRGB16Row(const uint16_t* src, uint16_t* dst, int32_t count) {
    HWY_DYNAMIC_DISPATCH(SwapRGB16RowImpl)(src, dst, count);
}

}  // namespace PLQ
#endif  // HWY_ONCE
