// Vector kernels of the patch writers, compiled once per Highway target by every source that
// includes this file after hwy/foreach_target.h (the row kernels that tests call, and the
// writers, which run a whole patch inside one target so that no row pays for a dispatch).
//
// Each kernel does whole vectors and leaves what is left of a row to the per-sample
// arithmetic of PatchSampleMath.h, so the results match the scalar references bit for bit.
// The including source must switch floating-point contraction off before its first include:
// the formulas fix where single and double precision round, and a fused multiply-add would
// round once less.

// Per-target include guard, toggled by foreach_target.h for every pass.
#if defined(PLQ_NN_PATCH_KERNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLQ_NN_PATCH_KERNELS_INL_H_
#undef PLQ_NN_PATCH_KERNELS_INL_H_
#else
#define PLQ_NN_PATCH_KERNELS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"

HWY_BEFORE_NAMESPACE();
namespace PLQ {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// ---- Sources of network values ------------------------------------------------------------

// The float tensor of a float network.
struct FloatValues {
    const float* p;

    template <class DF>
    HWY_INLINE hn::Vec<DF> Load(DF df, ptrdiff_t i) const {
        return hn::LoadU(df, p + i);
    }
    HWY_INLINE float At(ptrdiff_t i) const { return p[i]; }
    HWY_INLINE FloatValues Offset(ptrdiff_t i) const { return FloatValues{p + i}; }
};

// The 8-bit tensor of a quantised network, de-quantised as it is read:
// scale × (float)(zeroPoint + q), the integer sum first.
struct QuantValues {
    const uint8_t* p;
    int32_t zeroPoint;
    float scale;

    template <class DF>
    HWY_INLINE hn::Vec<DF> Load(DF df, ptrdiff_t i) const {
        const hn::Rebind<uint8_t, DF> d8;
        const hn::Rebind<int32_t, DF> di;
        const auto q = hn::Add(hn::Set(di, zeroPoint), hn::PromoteTo(di, hn::LoadU(d8, p + i)));
        return hn::Mul(hn::Set(df, scale), hn::ConvertTo(df, q));
    }
    HWY_INLINE float At(ptrdiff_t i) const {
        return scale * static_cast<float>(zeroPoint + static_cast<int32_t>(p[i]));
    }
    HWY_INLINE QuantValues Offset(ptrdiff_t i) const { return QuantValues{p + i, zeroPoint, scale}; }
};

// ---- Cross-fade weights ---------------------------------------------------------------------

// One weight for the whole row.
struct UniformWeight {
    float w;

    template <class DF>
    HWY_INLINE hn::Vec<DF> W(DF df, ptrdiff_t) const {
        return hn::Set(df, w);
    }
    template <class DD>
    HWY_INLINE hn::Vec<DD> OneMinus(DD dd, ptrdiff_t) const {
        return hn::Set(dd, 1.0 - static_cast<double>(w));
    }
    HWY_INLINE float At(ptrdiff_t) const { return w; }
};

// One weight per element, with 1 − w beside it in double (exact there), as the writers
// tabulate them once per patch.
struct ElementWeights {
    const float* w;
    const double* oneMinus;

    template <class DF>
    HWY_INLINE hn::Vec<DF> W(DF df, ptrdiff_t i) const {
        return hn::LoadU(df, w + i);
    }
    template <class DD>
    HWY_INLINE hn::Vec<DD> OneMinus(DD dd, ptrdiff_t i) const {
        return hn::LoadU(dd, oneMinus + i);
    }
    HWY_INLINE float At(ptrdiff_t i) const { return w[i]; }
};

// ---- Per-vector arithmetic ------------------------------------------------------------------

// Float to int32, truncating, for values that are at most the full scale and not NaN. Values
// below INT32_MIN may come out as anything negative: the saturating narrowing makes them 0.
// x86 converts with one instruction; Highway's ConvertTo adds a fix for positive overflow,
// which cannot happen here.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
template <size_t N>
HWY_INLINE hn::Vec128<int32_t, N> TruncToInt(hn::Vec128<float, N> v) {
    return hn::Vec128<int32_t, N>{_mm_cvttps_epi32(v.raw)};
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<int32_t> TruncToInt(hn::Vec256<float> v) {
    return hn::Vec256<int32_t>{_mm256_cvttps_epi32(v.raw)};
}
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE hn::Vec512<int32_t> TruncToInt(hn::Vec512<float> v) {
    return hn::Vec512<int32_t>{_mm512_cvttps_epi32(v.raw)};
}
#endif
#else
template <class V>
HWY_INLINE auto TruncToInt(V v) {
    const hn::DFromV<V> df;
    return hn::ConvertTo(hn::RebindToSigned<decltype(df)>(), v);
}
#endif

// min(y, S) with NaN giving S. The x86 minimum returns its second operand when either is NaN,
// which is exactly that in one instruction.
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
template <size_t N>
HWY_INLINE hn::Vec128<float, N> MinOrFullScale(hn::Vec128<float, N> y, hn::Vec128<float, N> s) {
    return hn::Vec128<float, N>{_mm_min_ps(y.raw, s.raw)};
}
#if HWY_TARGET <= HWY_AVX2
HWY_INLINE hn::Vec256<float> MinOrFullScale(hn::Vec256<float> y, hn::Vec256<float> s) {
    return hn::Vec256<float>{_mm256_min_ps(y.raw, s.raw)};
}
#endif
#if HWY_TARGET <= HWY_AVX3
HWY_INLINE hn::Vec512<float> MinOrFullScale(hn::Vec512<float> y, hn::Vec512<float> s) {
    return hn::Vec512<float>{_mm512_min_ps(y.raw, s.raw)};
}
#endif
#else
template <class V>
HWY_INLINE V MinOrFullScale(V y, V s) {
    return hn::IfThenElse(hn::Lt(y, s), y, s);
}
#endif

// ConvSample before the narrowing: y = value × S saturated to S (NaN too) and truncated; a
// negative y stays negative and saturates to 0 when narrowed.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> SampleInt(DF, hn::Vec<DF> y, hn::Vec<DF> s) {
    return TruncToInt(MinOrFullScale(y, s));
}

// Samples of type T (the saturating narrowing of int32). The clamp to 255 comes first because
// this Highway's AVX-512 narrowing to uint8 saturates through int8 and gives 127 above it.
template <class DF, typename T>
HWY_INLINE void StoreSampleInts(DF, hn::Vec<hn::RebindToSigned<DF>> v, T* HWY_RESTRICT dst) {
    const hn::Rebind<T, DF> dt;
    if constexpr (sizeof(T) == 1) {
        const hn::RebindToSigned<DF> di;
        v = hn::Min(v, hn::Set(di, 255));
    }
    hn::StoreU(hn::DemoteTo(dt, v), dt, dst);
}

// Four vectors of int32 as 8-bit samples: the x86 packs saturate exactly as the narrowing
// does and take one permutation for all four, instead of one narrowing each.
template <class DF>
HWY_INLINE void StoreFourU8(DF df, hn::Vec<hn::RebindToSigned<DF>> a, hn::Vec<hn::RebindToSigned<DF>> b,
                            hn::Vec<hn::RebindToSigned<DF>> c, hn::Vec<hn::RebindToSigned<DF>> d,
                            uint8_t* HWY_RESTRICT dst) {
#if HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
    (void)df;
    const __m256i ab = _mm256_packs_epi32(a.raw, b.raw);  // per 128-bit block: a, b
    const __m256i cd = _mm256_packs_epi32(c.raw, d.raw);
    const __m256i abcd = _mm256_packus_epi16(ab, cd);  // blocks: a0-3 b0-3 c0-3 d0-3 | a4-7 ...
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permutevar8x32_epi32(abcd, order));
#elif HWY_ARCH_X86 && (HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3)
    (void)df;
    const __m128i ab = _mm_packs_epi32(a.raw, b.raw);
    const __m128i cd = _mm_packs_epi32(c.raw, d.raw);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(ab, cd));
#else
    const size_t n = hn::Lanes(df);
    StoreSampleInts(df, a, dst);
    StoreSampleInts(df, b, dst + n);
    StoreSampleInts(df, c, dst + 2 * n);
    StoreSampleInts(df, d, dst + 3 * n);
#endif
}

// Two vectors of int32 as 16-bit samples, likewise with one pack for both.
template <class DF>
HWY_INLINE void StoreTwoU16(DF df, hn::Vec<hn::RebindToSigned<DF>> a, hn::Vec<hn::RebindToSigned<DF>> b,
                            uint16_t* HWY_RESTRICT dst) {
#if HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
    (void)df;
    const __m256i ab = _mm256_packus_epi32(a.raw, b.raw);  // blocks: a0-3 b0-3 | a4-7 b4-7
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute4x64_epi64(ab, 0xD8));
#elif HWY_ARCH_X86 && HWY_TARGET == HWY_SSE4
    (void)df;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi32(a.raw, b.raw));
#else
    StoreSampleInts(df, a, dst);
    StoreSampleInts(df, b, dst + hn::Lanes(df));
#endif
}

// Output samples of type T as floats.
template <class DF, typename T>
HWY_INLINE hn::Vec<DF> LoadSamples(DF df, const T* HWY_RESTRICT p) {
    const hn::Rebind<T, DF> dt;
    const hn::Rebind<int32_t, DF> di;
    return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, p)));
}

// BlendSample on one vector, in output units before saturation: p = o / S and q = w × x in
// single precision, (1 − w) × p + q in double, rounded to single, times S. `i` indexes the
// weights.
template <class DF, class Weights>
HWY_INLINE hn::Vec<DF> BlendScaled(DF df, hn::Vec<DF> o, hn::Vec<DF> x, const Weights& wt, ptrdiff_t i,
                                   hn::Vec<DF> s) {
    const auto p = hn::Div(o, s);
    const auto q = hn::Mul(wt.W(df, i), x);
#if HWY_TARGET == HWY_SCALAR
    const hn::Rebind<double, DF> dd;
    const auto m =
        hn::DemoteTo(df, hn::Add(hn::Mul(wt.OneMinus(dd, i), hn::PromoteTo(dd, p)), hn::PromoteTo(dd, q)));
#else
    const hn::Half<DF> dh;
    const hn::Rebind<double, decltype(dh)> dd;
    const ptrdiff_t half = static_cast<ptrdiff_t>(hn::Lanes(dd));
    const auto lo = hn::Add(hn::Mul(wt.OneMinus(dd, i), hn::PromoteTo(dd, hn::LowerHalf(dh, p))),
                            hn::PromoteTo(dd, hn::LowerHalf(dh, q)));
    const auto hi = hn::Add(hn::Mul(wt.OneMinus(dd, i + half), hn::PromoteTo(dd, hn::UpperHalf(dh, p))),
                            hn::PromoteTo(dd, hn::UpperHalf(dh, q)));
    const auto m = hn::Combine(df, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
#endif
    return hn::Mul(m, s);
}

// ---- Row kernels ----------------------------------------------------------------------------

// dst[i] = ConvSample(src[i]). Rows of at least one vector end with a last vector that may
// overlap the one before: each sample depends on its own value only.
template <class Src, typename T>
HWY_INLINE void ConvRow(const Src& src, T* HWY_RESTRICT dst, ptrdiff_t n, float fullScale) {
    const hn::ScalableTag<float> df;
    const ptrdiff_t lanes = static_cast<ptrdiff_t>(hn::Lanes(df));
    const auto s = hn::Set(df, fullScale);
    ptrdiff_t i = 0;
    if constexpr (sizeof(T) == 1) {
        for (; i + 4 * lanes <= n; i += 4 * lanes) {
            const auto a = SampleInt(df, hn::Mul(src.Load(df, i), s), s);
            const auto b = SampleInt(df, hn::Mul(src.Load(df, i + lanes), s), s);
            const auto c = SampleInt(df, hn::Mul(src.Load(df, i + 2 * lanes), s), s);
            const auto d = SampleInt(df, hn::Mul(src.Load(df, i + 3 * lanes), s), s);
            StoreFourU8(df, a, b, c, d, dst + i);
        }
    } else {
        for (; i + 2 * lanes <= n; i += 2 * lanes) {
            const auto a = SampleInt(df, hn::Mul(src.Load(df, i), s), s);
            const auto b = SampleInt(df, hn::Mul(src.Load(df, i + lanes), s), s);
            StoreTwoU16(df, a, b, dst + i);
        }
    }
    for (; i + lanes <= n; i += lanes) {
        StoreSampleInts(df, SampleInt(df, hn::Mul(src.Load(df, i), s), s), dst + i);
    }
    if (i < n && n >= lanes) {
        i = n - lanes;
        StoreSampleInts(df, SampleInt(df, hn::Mul(src.Load(df, i), s), s), dst + i);
        return;
    }
    for (; i < n; ++i) {
        dst[i] = ConvSample<T>(src.At(i), fullScale);
    }
}

// The quantised conversion by the integer form of its plan:
// clamp((q × mul + add) >> shift, 0, 255), the clamp being the saturating narrowing.
HWY_INLINE void QuantAffineRow(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, ptrdiff_t n,
                               const QuantConvPlan& plan) {
    const hn::ScalableTag<int32_t> di;
    const hn::Rebind<uint8_t, decltype(di)> d8;
    const ptrdiff_t lanes = static_cast<ptrdiff_t>(hn::Lanes(di));
    const auto mul = hn::Set(di, plan.mul);
    const auto add = hn::Set(di, plan.add);
    const int shift = plan.shift;
    auto at = [&](ptrdiff_t i) {
        return hn::ShiftRightSame(hn::Add(hn::Mul(hn::PromoteTo(di, hn::LoadU(d8, src + i)), mul), add),
                                  shift);
    };
    const hn::Rebind<float, decltype(di)> df;
    ptrdiff_t i = 0;
    for (; i + 4 * lanes <= n; i += 4 * lanes) {
        StoreFourU8(df, at(i), at(i + lanes), at(i + 2 * lanes), at(i + 3 * lanes), dst + i);
    }
    for (; i + lanes <= n; i += lanes) {
        StoreSampleInts(df, at(i), dst + i);
    }
    if (i < n && n >= lanes) {
        StoreSampleInts(df, at(n - lanes), dst + n - lanes);
        return;
    }
    for (; i < n; ++i) {
        dst[i] = plan.table[src[i]];
    }
}

// The quantised conversion as its plan says: a copy, the integer form or the float formula.
HWY_INLINE void QuantConvRow(const uint8_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, ptrdiff_t n,
                             const QuantConvPlan& plan) {
    if (plan.kind == QuantConvPlan::kCopy) {
        if (n > 0) {
            std::memcpy(dst, src, static_cast<size_t>(n));
        }
    } else if (plan.kind == QuantConvPlan::kAffine) {
        QuantAffineRow(src, dst, n, plan);
    } else {
        ConvRow(QuantValues{src, plan.zeroPoint, plan.scale}, dst, n, kFullScaleU8);
    }
}

// dst[i] = BlendSample(dst[i], src[i], w(i)).
template <class Src, class Weights, typename T>
HWY_INLINE void BlendRow(const Src& src, T* HWY_RESTRICT dst, ptrdiff_t n, const Weights& wt,
                         float fullScale) {
    const hn::ScalableTag<float> df;
    const ptrdiff_t lanes = static_cast<ptrdiff_t>(hn::Lanes(df));
    const auto s = hn::Set(df, fullScale);
    ptrdiff_t i = 0;
    if constexpr (sizeof(T) == 1) {
        for (; i + 4 * lanes <= n; i += 4 * lanes) {
            const auto a = BlendScaled(df, LoadSamples(df, dst + i), src.Load(df, i), wt, i, s);
            const auto b =
                BlendScaled(df, LoadSamples(df, dst + i + lanes), src.Load(df, i + lanes), wt, i + lanes, s);
            const auto c = BlendScaled(df, LoadSamples(df, dst + i + 2 * lanes), src.Load(df, i + 2 * lanes),
                                       wt, i + 2 * lanes, s);
            const auto d = BlendScaled(df, LoadSamples(df, dst + i + 3 * lanes), src.Load(df, i + 3 * lanes),
                                       wt, i + 3 * lanes, s);
            StoreFourU8(df, SampleInt(df, a, s), SampleInt(df, b, s), SampleInt(df, c, s),
                        SampleInt(df, d, s), dst + i);
        }
    }
    for (; i + lanes <= n; i += lanes) {
        const auto y = BlendScaled(df, LoadSamples(df, dst + i), src.Load(df, i), wt, i, s);
        StoreSampleInts(df, SampleInt(df, y, s), dst + i);
    }
    for (; i < n; ++i) {
        dst[i] = BlendSample<T>(dst[i], src.At(i), wt.At(i), fullScale);
    }
}

// One corner row: corner[i] = BlendSample(corner[i], src[i], wc(i)), then
// dst[i] = BlendCornerSample(dst[i], corner[i], wv).
template <class Src, class Weights, typename T>
HWY_INLINE void MixCornerRow(const Src& src, T* HWY_RESTRICT corner, T* HWY_RESTRICT dst, ptrdiff_t n,
                             const Weights& wc, float wv, float fullScale) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<int32_t, decltype(df)> di;
    const ptrdiff_t lanes = static_cast<ptrdiff_t>(hn::Lanes(df));
    const auto s = hn::Set(df, fullScale);
    const auto wvf = hn::Set(df, wv);
    const auto oneMinusWv = hn::Set(df, 1.0f - wv);
    ptrdiff_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto mixed = BlendScaled(df, LoadSamples(df, corner + i), src.Load(df, i), wc, i, s);
        const auto mixedInt = SampleInt(df, mixed, s);
        StoreSampleInts(df, mixedInt, corner + i);
        // The stored sample as a float: negatives were stored as 0.
        const auto x = hn::ConvertTo(df, hn::Max(mixedInt, hn::Zero(di)));
        const auto o = LoadSamples(df, dst + i);
        const auto m = hn::Add(hn::Mul(oneMinusWv, hn::Div(o, s)), hn::Mul(wvf, hn::Div(x, s)));
        StoreSampleInts(df, SampleInt(df, hn::Mul(m, s), s), dst + i);
    }
    for (; i < n; ++i) {
        corner[i] = BlendSample<T>(corner[i], src.At(i), wc.At(i), fullScale);
        dst[i] = BlendCornerSample<T>(dst[i], corner[i], wv, fullScale);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace PLQ
HWY_AFTER_NAMESPACE();

#endif  // PLQ_NN_PATCH_KERNELS_INL_H_
