// Vectorised colour row kernels. Highway compiles the vector part once per SIMD target (this
// file includes itself through foreach_target.h) and picks the best one at run time.
//
// YUV to RGB: 1024·Y is a multiple of 1024, so (1024·Y + c) >> 10 equals Y + (c >> 10) with
// the same floor. The chroma terms c >> 10 of a pair are computed once, in 16-bit lanes, and
// applied to the luma bytes of both rows with saturating byte arithmetic, which is the clamp
// to 0..255. One step converts as many columns of both rows as a vector holds bytes.
//
// Every vector loop starts where its packed row is aligned (loads and stores that straddle
// cache lines cost most on the widest vectors), with one overlapping step before that and
// one at the row's end; only rows narrower than a step go the plain way.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "color/ColorRows.cpp"
#include "color/ColorRows.h"

#include <hwy/foreach_target.h>  // must precede highway.h
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "color/ColorPixel.h"

HWY_BEFORE_NAMESPACE();
namespace PLQ {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// The first pixel x, a multiple of `multiple`, from which `p` + `bytesPerPixel` · x is
// aligned to `align` bytes (0 when there is none). Loads that straddle cache lines cost
// most on the widest vectors, so the vector loops start there; the pixels before it go the
// plain way.
HWY_INLINE int32_t AlignedStart(const void* p, int32_t bytesPerPixel, int32_t multiple, size_t align) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (int32_t x = 0; x < static_cast<int32_t>(align) * multiple; x += multiple) {
        if ((a + static_cast<uintptr_t>(bytesPerPixel) * static_cast<uintptr_t>(x)) % align == 0) {
            return x;
        }
    }
    return 0;
}

// YUV to RGB over whole vectors of bytes. Seen as 16-bit lanes, the chroma row holds pair i
// in lane i, which serves columns 2i and 2i + 1: the chroma terms c >> 10 are formed per
// lane in 16-bit arithmetic, exactly (see ChromaTerms), split into their positive and
// negative parts (each below 256) and copied into both bytes of the lane (SplitChroma). A colour is then
// Y + c >> 10 clamped to 0..255, which is a saturating add of the positive part and a
// saturating subtract of the negative part on the luma bytes: no widening, no narrowing.
// Floor divisions by 1024 of the chroma products, for centred u, v in −128..127, without
// leaving 16 bits:
//   1434·v >> 10 = v + (410·v >> 10),  410·v >> 10 = MulHigh(v, 410·64)
//   1813·u >> 10 = 2u + (−235·u >> 10), the latter MulHigh(u, −235·64)
//   (−348·u − 727·v) >> 10 with −348·u − 727·v = 128·F + D, F = −(2u + 5v), D = −92·u − 87·v:
//   F = 8·(F >> 3) + (F & 7), so the result is (F >> 3) + ((128·(F & 7) + D) >> 10), and
//   |128·(F & 7) + D| stays below 2^15.
template <class DI16>
HWY_INLINE void ChromaTerms(DI16 di16, hn::Vec<DI16> u, hn::Vec<DI16> v, hn::Vec<DI16>& cr, hn::Vec<DI16>& cg,
                            hn::Vec<DI16>& cb) {
    cr = hn::Add(v, hn::MulHigh(v, hn::Set(di16, 410 * 64)));
    cb = hn::Add(hn::Add(u, u), hn::MulHigh(u, hn::Set(di16, -235 * 64)));
    const auto f = hn::Sub(hn::Zero(di16), hn::Add(hn::Add(u, u), hn::Mul(v, hn::Set(di16, 5))));
    const auto dTerm = hn::Add(hn::Mul(u, hn::Set(di16, -92)), hn::Mul(v, hn::Set(di16, -87)));
    cg = hn::Add(hn::ShiftRight<3>(f),
                 hn::ShiftRight<10>(hn::Add(hn::ShiftLeft<7>(hn::And(f, hn::Set(di16, 7))), dTerm)));
}

template <class DI16, class D8 = hn::Repartition<uint8_t, DI16>>
HWY_INLINE void SplitChroma(DI16 di16, hn::Vec<DI16> c, hn::Vec<D8>& plus, hn::Vec<D8>& minus) {
    const hn::RebindToUnsigned<DI16> du16;
    const D8 d8;
    const auto p = hn::BitCast(du16, hn::Max(c, hn::Zero(di16)));
    const auto m = hn::Sub(p, hn::BitCast(du16, c));  // max(−c, 0)
    plus = hn::BitCast(d8, hn::Or(p, hn::ShiftLeft<8>(p)));
    minus = hn::BitCast(d8, hn::Or(m, hn::ShiftLeft<8>(m)));
}

template <bool kVFirst>
HWY_INLINE int32_t NVToRGBBlocks(const uint8_t* HWY_RESTRICT y0, const uint8_t* HWY_RESTRICT y1,
                                 const uint8_t* HWY_RESTRICT uv, uint8_t* HWY_RESTRICT rgb0,
                                 uint8_t* HWY_RESTRICT rgb1, int32_t x, int32_t width) {
    const hn::ScalableTag<uint8_t> d8;
    const hn::Repartition<uint16_t, decltype(d8)> du16;
    const hn::Repartition<int16_t, decltype(d8)> di16;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d8));
    const auto k128 = hn::Set(di16, 128);
    const auto kLow = hn::Set(du16, 0x00FF);
    using V8 = hn::Vec<decltype(d8)>;
    auto colour = [](V8 luma, V8 plus, V8 minus) {
        return hn::SaturatedSub(hn::SaturatedAdd(luma, plus), minus);
    };
    for (; x + step <= width; x += step) {
        const auto pairs = hn::BitCast(du16, hn::LoadU(d8, uv + x));
        const auto first = hn::Sub(hn::BitCast(di16, hn::And(pairs, kLow)), k128);
        const auto second = hn::Sub(hn::BitCast(di16, hn::ShiftRight<8>(pairs)), k128);
        hn::Vec<decltype(di16)> cr, cg, cb;
        ChromaTerms(di16, kVFirst ? second : first, kVFirst ? first : second, cr, cg, cb);
        V8 rPlus, rMinus, gPlus, gMinus, bPlus, bMinus;
        SplitChroma(di16, cr, rPlus, rMinus);
        SplitChroma(di16, cg, gPlus, gMinus);
        SplitChroma(di16, cb, bPlus, bMinus);

        const auto l0 = hn::LoadU(d8, y0 + x);
        hn::StoreInterleaved3(colour(l0, rPlus, rMinus), colour(l0, gPlus, gMinus), colour(l0, bPlus, bMinus),
                              d8, rgb0 + 3 * x);
        const auto l1 = hn::LoadU(d8, y1 + x);
        hn::StoreInterleaved3(colour(l1, rPlus, rMinus), colour(l1, gPlus, gMinus), colour(l1, bPlus, bMinus),
                              d8, rgb1 + 3 * x);
    }
    return x;
}

// LoadPixelPairs gives the six samples of the pixel pairs of 2N pixels of packed RGB (N
// 16-bit lanes): lane i of re, ge, be holds pixel 2i, lane i of ro, go, bo pixel 2i + 1, each
// zero-extended.

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// As 16-bit lanes, packed RGB repeats (R0 G0) (B0 R1) (G1 B1) per pixel pair: lane 3i, 3i + 1
// and 3i + 2 of the row. Two two-table permutes gather each of the three from the three
// vectors the pairs span, where a de-interleaving load of bytes takes twenty shuffles.
struct PairGather {
    uint16_t first[3][32];   // from the first two vectors (index bit 5: the second)
    uint16_t second[3][32];  // the first result or, from bit 5 on, the third vector
};
constexpr PairGather MakePairGather() {
    PairGather t{};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 32; ++i) {
            const int lane = 3 * i + k;
            t.first[k][i] = static_cast<uint16_t>(lane < 64 ? lane : 0);
            t.second[k][i] = static_cast<uint16_t>(lane < 64 ? i : 32 + lane - 64);
        }
    }
    return t;
}
HWY_ALIGN constexpr PairGather kPairGather = MakePairGather();

template <class DU16, class V = hn::Vec<DU16>>
HWY_INLINE void LoadPixelPairs(DU16 du16, const uint8_t* HWY_RESTRICT rgb, V& re, V& ge, V& be, V& ro, V& go,
                               V& bo) {
    const auto* p = reinterpret_cast<const uint16_t*>(rgb);
    const __m512i v0 = hn::LoadU(du16, p).raw;
    const __m512i v1 = hn::LoadU(du16, p + 32).raw;
    const __m512i v2 = hn::LoadU(du16, p + 64).raw;
    hn::Vec<DU16> w[3];
    for (int k = 0; k < 3; ++k) {
        const __m512i t = _mm512_permutex2var_epi16(v0, hn::Load(du16, kPairGather.first[k]).raw, v1);
        w[k].raw = _mm512_permutex2var_epi16(t, hn::Load(du16, kPairGather.second[k]).raw, v2);
    }
    const auto kLow = hn::Set(du16, 0x00FF);
    re = hn::And(w[0], kLow);
    ge = hn::ShiftRight<8>(w[0]);
    be = hn::And(w[1], kLow);
    ro = hn::ShiftRight<8>(w[1]);
    go = hn::And(w[2], kLow);
    bo = hn::ShiftRight<8>(w[2]);
}
#else
// Seen as 16-bit lanes, the bytes of one colour hold an even pixel in the low half and the
// odd pixel after it in the high half.
template <class DU16, class V = hn::Vec<DU16>>
HWY_INLINE void LoadPixelPairs(DU16 du16, const uint8_t* HWY_RESTRICT rgb, V& re, V& ge, V& be, V& ro, V& go,
                               V& bo) {
    const hn::Repartition<uint8_t, DU16> d8;
    hn::Vec<decltype(d8)> r8, g8, b8;
    hn::LoadInterleaved3(d8, rgb, r8, g8, b8);
    const auto r = hn::BitCast(du16, r8), g = hn::BitCast(du16, g8), b = hn::BitCast(du16, b8);
    const auto kLow = hn::Set(du16, 0x00FF);
    re = hn::And(r, kLow);
    ge = hn::And(g, kLow);
    be = hn::And(b, kLow);
    ro = hn::ShiftRight<8>(r);
    go = hn::ShiftRight<8>(g);
    bo = hn::ShiftRight<8>(b);
}
#endif

// RGB to YUV over pixel pairs: lane i of the pairs is exactly the two columns that share
// chroma pair i, so the luma of both pixels is formed in place and the block sums need no
// reordering. Seen as 32-bit lanes, the block sums hold an even block in the low half and
// the next block in the high half; the chroma of each half is a pairwise multiply-add of
// its (R, G) sums and one of its B sum, and the four results of a 32-bit lane are the four
// chroma bytes of its two blocks. The luma sums stay below 65536 and the chroma sums below
// 2^18, so every step is exact.
template <bool kVFirst>
HWY_INLINE int32_t RGBToNVBlocks(const uint8_t* HWY_RESTRICT rgb0, const uint8_t* HWY_RESTRICT rgb1,
                                 uint8_t* HWY_RESTRICT y0, uint8_t* HWY_RESTRICT y1, uint8_t* HWY_RESTRICT uv,
                                 int32_t x, int32_t width) {
    const hn::ScalableTag<uint8_t> d8;
    const hn::Repartition<uint16_t, decltype(d8)> du16;
    const hn::Repartition<int16_t, decltype(d8)> di16;
    const hn::Repartition<uint32_t, decltype(d8)> du32;
    const hn::Repartition<int32_t, decltype(d8)> di32;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d8));
    const auto kHighByte = hn::Set(du16, 0xFF00);
    const auto kYR = hn::Set(du16, 77);
    const auto kYG = hn::Set(du16, 150);
    const auto kYB = hn::Set(du16, 29);
    const auto kYRound = hn::Set(du16, 128);
    // Coefficient pairs, the low and the high 16-bit half of a 32-bit lane.
    auto pair = [&](int32_t low, int32_t high) {
        return hn::BitCast(
            di16, hn::Set(du32, (static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF)));
    };
    const auto kUrg = pair(-43, -85), kVrg = pair(128, -107);
    const auto kUbEven = pair(128, 0), kUbOdd = pair(0, 128);
    const auto kVbEven = pair(-21, 0), kVbOdd = pair(0, -21);
    const auto kOffset = hn::Set(di32, 131584);
    const auto k255 = hn::Set(du16, 255);

    // Pairwise products of 16-bit lanes summed into 32-bit lanes, added to `sum`.
    // The accumulators of ReorderWidenMulAccumulate hold their lanes in a target's own order
    // (on NEON the products of each half, summed pairwise only by RearrangeToOddPlusEven), so
    // they start at zero and `sum` is added to the rearranged result.
    auto pairDot = [&](hn::Vec<decltype(di16)> a, hn::Vec<decltype(di16)> b, hn::Vec<decltype(di32)> sum) {
        auto odd = hn::Zero(di32);
        const auto even = hn::ReorderWidenMulAccumulate(di32, a, b, hn::Zero(di32), odd);
        return hn::Add(hn::RearrangeToOddPlusEven(even, odd), sum);
    };
    // Luma of the even and the odd pixel of each pair, back in their bytes.
    using VU16 = hn::Vec<decltype(du16)>;
    auto luma = [&](VU16 re, VU16 ge, VU16 be, VU16 ro, VU16 go, VU16 bo) {
        const auto even =
            hn::Add(hn::Add(hn::Mul(re, kYR), hn::Mul(ge, kYG)), hn::Add(hn::Mul(be, kYB), kYRound));
        const auto odd =
            hn::Add(hn::Add(hn::Mul(ro, kYR), hn::Mul(go, kYG)), hn::Add(hn::Mul(bo, kYB), kYRound));
        return hn::BitCast(d8, hn::Or(hn::ShiftRight<8>(even), hn::And(odd, kHighByte)));
    };

    for (; x + step <= width; x += step) {
        VU16 re0, ge0, be0, ro0, go0, bo0, re1, ge1, be1, ro1, go1, bo1;
        LoadPixelPairs(du16, rgb0 + 3 * x, re0, ge0, be0, ro0, go0, bo0);
        hn::StoreU(luma(re0, ge0, be0, ro0, go0, bo0), d8, y0 + x);
        LoadPixelPairs(du16, rgb1 + 3 * x, re1, ge1, be1, ro1, go1, bo1);
        hn::StoreU(luma(re1, ge1, be1, ro1, go1, bo1), d8, y1 + x);
        // Block sums (at most 1020) of the 2 x 2 pixels of chroma pair i, in lane i.
        const auto sr = hn::Add(hn::Add(re0, ro0), hn::Add(re1, ro1));
        const auto sg = hn::Add(hn::Add(ge0, go0), hn::Add(ge1, go1));
        const auto sb = hn::BitCast(di16, hn::Add(hn::Add(be0, bo0), hn::Add(be1, bo1)));

        // (R, G) of the even blocks and of the odd blocks, each pair in one 32-bit lane.
        const auto rgEven =
            hn::BitCast(di16, hn::OddEven(hn::BitCast(du16, hn::ShiftLeft<16>(hn::BitCast(du32, sg))), sr));
        const auto rgOdd =
            hn::BitCast(di16, hn::OddEven(sg, hn::BitCast(du16, hn::ShiftRight<16>(hn::BitCast(du32, sr)))));
        const auto uEven = hn::ShiftRight<10>(pairDot(rgEven, kUrg, pairDot(sb, kUbEven, kOffset)));
        const auto uOdd = hn::ShiftRight<10>(pairDot(rgOdd, kUrg, pairDot(sb, kUbOdd, kOffset)));
        const auto vEven = hn::ShiftRight<10>(pairDot(rgEven, kVrg, pairDot(sb, kVbEven, kOffset)));
        const auto vOdd = hn::ShiftRight<10>(pairDot(rgOdd, kVrg, pairDot(sb, kVbOdd, kOffset)));
        // Each result lies in 1..256: only the top needs clamping. Lane i of u16 (v16) is the
        // U (V) of block i again, and lane i of the chroma row's bytes seen as 16-bit lanes
        // is the pair of block i.
        const auto u16 = hn::Min(
            hn::BitCast(du16, hn::Or(hn::BitCast(du32, uEven), hn::ShiftLeft<16>(hn::BitCast(du32, uOdd)))),
            k255);
        const auto v16 = hn::Min(
            hn::BitCast(du16, hn::Or(hn::BitCast(du32, vEven), hn::ShiftLeft<16>(hn::BitCast(du32, vOdd)))),
            k255);
        const auto pairs = kVFirst ? hn::Or(v16, hn::ShiftLeft<8>(u16)) : hn::Or(u16, hn::ShiftLeft<8>(v16));
        hn::StoreU(hn::BitCast(d8, pairs), d8, uv + x);
    }
    return x;
}

#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128
// On x86 the swap is a fixed byte permutation of every 48 bytes (8 pixels, three 128-bit
// blocks): each output block gathers its bytes from two or three input blocks with one
// in-block byte shuffle each. Highway's block transposes (the first step of its own
// de-interleaving loads and the last of its interleaving stores) bring the three blocks of
// every 48-byte group into the same block position of three vectors, so the shuffles work
// on whole vectors; de-interleaving into planes and back would cost twice as many shuffles.

// Byte shuffle of input block `from` into output block `to` (0x80: the byte comes from
// another block).
struct SwapShuffles {
    uint8_t idx[3][3][16];
};
constexpr SwapShuffles MakeSwapShuffles() {
    SwapShuffles t{};
    for (int to = 0; to < 3; ++to) {
        for (int from = 0; from < 3; ++from) {
            for (int b = 0; b < 16; ++b) {
                const int out = 16 * to + b;
                const int pixel = out / 6, sample = (out % 6) / 2;
                const int in = 6 * pixel + 2 * (2 - sample) + out % 2;
                t.idx[to][from][b] = static_cast<uint8_t>(in / 16 == from ? in % 16 : 0x80);
            }
        }
    }
    return t;
}
HWY_ALIGN constexpr SwapShuffles kSwapShuffles = MakeSwapShuffles();

HWY_INLINE int32_t SwapRGB16Blocks(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst, int32_t i,
                                   int32_t count) {
    const hn::ScalableTag<uint8_t> d8;
    const hn::ScalableTag<uint16_t> d;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d));  // pixels of three vectors
    auto shuffle = [&](int to, int from) { return hn::LoadDup128(d8, kSwapShuffles.idx[to][from]); };
    const auto s00 = shuffle(0, 0), s01 = shuffle(0, 1);
    const auto s10 = shuffle(1, 0), s11 = shuffle(1, 1), s12 = shuffle(1, 2);
    const auto s21 = shuffle(2, 1), s22 = shuffle(2, 2);
    for (; i + step <= count; i += step) {
        hn::Vec<decltype(d)> a, b, c;
        hn::detail::LoadTransposedBlocks3(d, src + 3 * i, a, b, c);
        const auto a8 = hn::BitCast(d8, a), b8 = hn::BitCast(d8, b), c8 = hn::BitCast(d8, c);
        const auto o0 = hn::Or(hn::TableLookupBytesOr0(a8, s00), hn::TableLookupBytesOr0(b8, s01));
        const auto o1 = hn::Or3(hn::TableLookupBytesOr0(a8, s10), hn::TableLookupBytesOr0(b8, s11),
                                hn::TableLookupBytesOr0(c8, s12));
        const auto o2 = hn::Or(hn::TableLookupBytesOr0(b8, s21), hn::TableLookupBytesOr0(c8, s22));
        hn::detail::StoreTransposedBlocks3(hn::BitCast(d, o0), hn::BitCast(d, o1), hn::BitCast(d, o2), d,
                                           dst + 3 * i);
    }
    return i;
}
#else
HWY_INLINE int32_t SwapRGB16Blocks(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst, int32_t i,
                                   int32_t count) {
    const hn::ScalableTag<uint16_t> d;
    const int32_t step = static_cast<int32_t>(hn::Lanes(d));
    for (; i + step <= count; i += step) {
        hn::Vec<decltype(d)> a, b, c;
        hn::LoadInterleaved3(d, src + 3 * i, a, b, c);
        hn::StoreInterleaved3(c, b, a, d, dst + 3 * i);
    }
    return i;
}
#endif

// A whole row of `width` columns through a vector loop, `blocks(from, end)`, which converts
// whole steps of `step` columns from `from` and returns where it stopped. The loop starts at
// `start`, where the packed row is aligned: one unaligned step covers the columns before it,
// and a last step ending at the row's end covers the tail. Those steps overlap the aligned
// ones and write the same bytes again, which costs far less than converting the columns one
// by one. Rows narrower than a step are left to the plain loops (false).
template <class Blocks>
HWY_INLINE bool RunFromAligned(const Blocks& blocks, int32_t width, int32_t step, int32_t start) {
    if (width < step) {
        return false;
    }
    blocks(0, step);
    if (blocks(HWY_MIN(start, step), width) < width) {
        blocks(width - step, width);
    }
    return true;
}

// RunFromAligned over the steps of a row pair of packed RGB rows starting at `rgb`, with the
// chroma order a compile-time constant: `blocks(order, from, end)` gets std::true_type for
// V before U, std::false_type for U before V.
template <class Blocks>
HWY_INLINE bool RunPairFromAligned(const uint8_t* rgb, int32_t width, bool vFirst, const Blocks& blocks) {
    // A step converts N columns (N bytes): 3 · N bytes of each RGB row.
    const int32_t step = static_cast<int32_t>(hn::Lanes(hn::ScalableTag<uint8_t>()));
    const int32_t start = AlignedStart(rgb, 3, 2, static_cast<size_t>(step));
    if (vFirst) {
        return RunFromAligned([&](int32_t from, int32_t end) { return blocks(std::true_type(), from, end); },
                              width, step, start);
    }
    return RunFromAligned([&](int32_t from, int32_t end) { return blocks(std::false_type(), from, end); },
                          width, step, start);
}

#endif  // HWY_TARGET != HWY_SCALAR

// Columns [from, to) of a row pair the plain way, two at a time.
HWY_INLINE void NVToRGBPairs(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, uint8_t* rgb0,
                             uint8_t* rgb1, int32_t from, int32_t to, bool vFirst) {
    for (int32_t x = from; x + 1 < to; x += 2) {
        const int32_t u = uv[x + (vFirst ? 1 : 0)] - 128;
        const int32_t v = uv[x + (vFirst ? 0 : 1)] - 128;
        YuvToRgbPixel(y0[x], u, v, rgb0 + 3 * x);
        YuvToRgbPixel(y0[x + 1], u, v, rgb0 + 3 * x + 3);
        YuvToRgbPixel(y1[x], u, v, rgb1 + 3 * x);
        YuvToRgbPixel(y1[x + 1], u, v, rgb1 + 3 * x + 3);
    }
}

void NVToRGBRowPairImpl(const uint8_t* HWY_RESTRICT y0, const uint8_t* HWY_RESTRICT y1,
                        const uint8_t* HWY_RESTRICT uv, uint8_t* HWY_RESTRICT rgb0,
                        uint8_t* HWY_RESTRICT rgb1, int32_t width, bool vFirst) {
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const bool done = RunPairFromAligned(rgb0, width, vFirst, [&](auto order, int32_t from, int32_t end) {
        return NVToRGBBlocks<decltype(order)::value>(y0, y1, uv, rgb0, rgb1, from, end);
    });
    x = done ? width : 0;
#endif
    NVToRGBPairs(y0, y1, uv, rgb0, rgb1, x, width, vFirst);
}

HWY_INLINE void RGBToNVPairs(const uint8_t* rgb0, const uint8_t* rgb1, uint8_t* y0, uint8_t* y1, uint8_t* uv,
                             int32_t from, int32_t to, bool vFirst) {
    for (int32_t x = from; x + 1 < to; x += 2) {
        RgbBlockToNv(rgb0 + 3 * x, rgb1 + 3 * x, y0 + x, y1 + x, uv + x, vFirst);
    }
}

void RGBToNVRowPairImpl(const uint8_t* HWY_RESTRICT rgb0, const uint8_t* HWY_RESTRICT rgb1,
                        uint8_t* HWY_RESTRICT y0, uint8_t* HWY_RESTRICT y1, uint8_t* HWY_RESTRICT uv,
                        int32_t width, bool vFirst) {
    int32_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const bool done = RunPairFromAligned(rgb0, width, vFirst, [&](auto order, int32_t from, int32_t end) {
        return RGBToNVBlocks<decltype(order)::value>(rgb0, rgb1, y0, y1, uv, from, end);
    });
    x = done ? width : 0;
#endif
    RGBToNVPairs(rgb0, rgb1, y0, y1, uv, x, width, vFirst);
}

void SwapRGB16RowImpl(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst, int32_t count) {
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // A step swaps N pixels (N 16-bit lanes): three vectors of each row.
    const int32_t step = static_cast<int32_t>(hn::Lanes(hn::ScalableTag<uint16_t>()));
    const int32_t start = AlignedStart(src, 6, 1, 2 * static_cast<size_t>(step));
    const bool done = RunFromAligned(
        [&](int32_t from, int32_t end) { return SwapRGB16Blocks(src, dst, from, end); }, count, step, start);
    i = done ? count : 0;
#endif
    for (; i < count; ++i) {
        SwapRgb16Pixel(src + 3 * i, dst + 3 * i);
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
