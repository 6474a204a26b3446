// Vector forms of the patch row kernels, compiled once per Highway target and chosen at run
// time. Every kernel handles whole vectors and leaves the tail to the shared per-sample
// arithmetic, so results match the scalar references bit for bit.
// The formulas fix where single precision rounds; a fused multiply-add would round once
// less and change the samples.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "nn/PatchKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"

HWY_BEFORE_NAMESPACE();
namespace PLQ {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Network values (already scaled by the full scale S) to integer samples in u32 lanes:
// saturate to [0, S] with NaN counting as S, then truncate. The truncation adds 2^23 to the
// floor, which leaves the integer in the low mantissa bits.
template <class DF>
HWY_INLINE hn::Vec<hn::Rebind<uint32_t, DF>> SaturateTruncate(DF df, hn::Vec<DF> y, float fullScale) {
    const hn::Rebind<uint32_t, DF> du;
    const auto s = hn::Set(df, fullScale);
    // Below S: max with 0; S, above, infinite or NaN (the comparison fails): S.
    const auto clamped = hn::IfThenElse(hn::Lt(y, s), hn::Max(y, hn::Zero(df)), s);
    return hn::BitCast(du, hn::Add(hn::Floor(clamped), hn::Set(df, 8388608.0f)));
}

template <class DF, typename T>
HWY_INLINE void StoreSamples(DF df, hn::Vec<DF> y, float fullScale, T* HWY_RESTRICT dst) {
    const hn::Rebind<T, DF> dt;
    hn::StoreU(hn::TruncateTo(dt, SaturateTruncate(df, y, fullScale)), dt, dst);
}

// (1 − w) × p + q in double for one vector of floats, rounded back to float.
template <class DF>
HWY_INLINE hn::Vec<DF> SumInDouble(DF df, hn::Vec<DF> w, hn::Vec<DF> p, hn::Vec<DF> q) {
#if HWY_TARGET == HWY_SCALAR
    const hn::Rebind<double, DF> dd;
    const auto one = hn::Set(dd, 1.0);
    return hn::DemoteTo(
        df, hn::Add(hn::Mul(hn::Sub(one, hn::PromoteTo(dd, w)), hn::PromoteTo(dd, p)), hn::PromoteTo(dd, q)));
#else
    const hn::Half<DF> dh;
    const hn::Rebind<double, decltype(dh)> dd;
    const auto one = hn::Set(dd, 1.0);
    const auto lo = hn::Add(hn::Mul(hn::Sub(one, hn::PromoteTo(dd, hn::LowerHalf(dh, w))),
                                    hn::PromoteTo(dd, hn::LowerHalf(dh, p))),
                            hn::PromoteTo(dd, hn::LowerHalf(dh, q)));
    const auto hi = hn::Add(hn::Mul(hn::Sub(one, hn::PromoteTo(dd, hn::UpperHalf(dh, w))),
                                    hn::PromoteTo(dd, hn::UpperHalf(dh, p))),
                            hn::PromoteTo(dd, hn::UpperHalf(dh, q)));
    return hn::Combine(df, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
#endif
}

// BlendSample on one vector, scaled to output units: p = o / S and q = w × x in float,
// (1 − w) × p + q in double.
template <class DF>
HWY_INLINE hn::Vec<DF> BlendVector(DF df, hn::Vec<DF> o, hn::Vec<DF> x, hn::Vec<DF> w, float fullScale) {
    const auto s = hn::Set(df, fullScale);
    return hn::Mul(SumInDouble(df, w, hn::Div(o, s), hn::Mul(w, x)), s);
}

// Output samples of type T as floats.
template <class DF, typename T>
HWY_INLINE hn::Vec<DF> LoadSamples(DF df, const T* HWY_RESTRICT p) {
    const hn::Rebind<T, DF> dt;
    const hn::Rebind<int32_t, DF> di;
    return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, p)));
}

template <typename S>
HWY_INLINE void ToFloatRow(const S* HWY_RESTRICT src, float* HWY_RESTRICT dst, int32_t n, float divisor,
                           int32_t& i) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<S, decltype(df)> ds;
    const hn::Rebind<int32_t, decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto div = hn::Set(df, divisor);
    for (; i + lanes <= n; i += lanes) {
        const auto v = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(ds, src + i)));
        hn::StoreU(hn::Div(v, div), df, dst + i);
    }
}

void U8ToFloatRowImpl(const uint8_t* src, float* dst, int32_t n) {
    int32_t i = 0;
    ToFloatRow(src, dst, n, 255.0f, i);
    for (; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]) / 255.0f;
    }
}

void U16ToFloatRowImpl(const uint16_t* src, float* dst, int32_t n) {
    int32_t i = 0;
    ToFloatRow(src, dst, n, 16383.0f, i);
    for (; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]) / 16383.0f;
    }
}

void DequantU8RowImpl(const uint8_t* src, float* dst, int32_t n, int32_t zeroPoint, float scale) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<uint8_t, decltype(df)> d8;
    const hn::Rebind<int32_t, decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto zp = hn::Set(di, zeroPoint);
    const auto sc = hn::Set(df, scale);
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto q = hn::Add(zp, hn::PromoteTo(di, hn::LoadU(d8, src + i)));
        hn::StoreU(hn::Mul(sc, hn::ConvertTo(df, q)), df, dst + i);
    }
    for (; i < n; ++i) {
        dst[i] = scale * static_cast<float>(zeroPoint + static_cast<int32_t>(src[i]));
    }
}

template <typename T>
HWY_INLINE void FloatToSamples(const float* HWY_RESTRICT src, T* HWY_RESTRICT dst, int32_t n,
                               float fullScale) {
    const hn::ScalableTag<float> df;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto s = hn::Set(df, fullScale);
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // Four vectors at a time, narrowed by taking even halves and stored with one store per
    // full output vector.
    const hn::Repartition<uint16_t, decltype(df)> d16;
    const hn::Repartition<uint8_t, decltype(df)> d8;
    for (; i + 4 * lanes <= n; i += 4 * lanes) {
        const auto a = hn::BitCast(d16, SaturateTruncate(df, hn::Mul(hn::LoadU(df, src + i), s), fullScale));
        const auto b =
            hn::BitCast(d16, SaturateTruncate(df, hn::Mul(hn::LoadU(df, src + i + lanes), s), fullScale));
        const auto c =
            hn::BitCast(d16, SaturateTruncate(df, hn::Mul(hn::LoadU(df, src + i + 2 * lanes), s), fullScale));
        const auto d =
            hn::BitCast(d16, SaturateTruncate(df, hn::Mul(hn::LoadU(df, src + i + 3 * lanes), s), fullScale));
        const auto ab = hn::ConcatEven(d16, b, a);
        const auto cd = hn::ConcatEven(d16, d, c);
        if constexpr (sizeof(T) == 1) {
            hn::StoreU(hn::ConcatEven(d8, hn::BitCast(d8, cd), hn::BitCast(d8, ab)), d8, dst + i);
        } else {
            hn::StoreU(ab, d16, dst + i);
            hn::StoreU(cd, d16, dst + i + 2 * lanes);
        }
    }
#endif
    for (; i + lanes <= n; i += lanes) {
        StoreSamples(df, hn::Mul(hn::LoadU(df, src + i), s), fullScale, dst + i);
    }
    for (; i < n; ++i) {
        dst[i] = ConvSample<T>(src[i], fullScale);
    }
}

void FloatToU8RowImpl(const float* src, uint8_t* dst, int32_t n) {
    FloatToSamples(src, dst, n, kFullScaleU8);
}
void FloatToU16RowImpl(const float* src, uint16_t* dst, int32_t n) {
    FloatToSamples(src, dst, n, kFullScaleU16);
}

template <typename T>
HWY_INLINE void BlendSamples(const float* HWY_RESTRICT src, T* HWY_RESTRICT dst, int32_t n, float w,
                             float fullScale) {
    const hn::ScalableTag<float> df;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto wf = hn::Set(df, w);
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto y = BlendVector(df, LoadSamples(df, dst + i), hn::LoadU(df, src + i), wf, fullScale);
        StoreSamples(df, y, fullScale, dst + i);
    }
    for (; i < n; ++i) {
        dst[i] = BlendSample<T>(dst[i], src[i], w, fullScale);
    }
}

template <typename T>
HWY_INLINE void BlendSamplesW(const float* HWY_RESTRICT src, T* HWY_RESTRICT dst, int32_t n,
                              const float* HWY_RESTRICT w, float fullScale) {
    const hn::ScalableTag<float> df;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto y = BlendVector(df, LoadSamples(df, dst + i), hn::LoadU(df, src + i), hn::LoadU(df, w + i),
                                   fullScale);
        StoreSamples(df, y, fullScale, dst + i);
    }
    for (; i < n; ++i) {
        dst[i] = BlendSample<T>(dst[i], src[i], w[i], fullScale);
    }
}

// The corner: mix into the corner buffer, then fade the mix into the output (in float).
template <typename T>
HWY_INLINE void MixCorner(const float* HWY_RESTRICT src, T* HWY_RESTRICT corner, T* HWY_RESTRICT dst,
                          int32_t n, const float* HWY_RESTRICT wc, float wv, float fullScale) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<T, decltype(df)> dt;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto s = hn::Set(df, fullScale);
    const auto wvf = hn::Set(df, wv);
    const auto oneMinusWv = hn::Set(df, 1.0f - wv);
    const auto magic = hn::Set(df, 8388608.0f);
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto mixed = BlendVector(df, LoadSamples(df, corner + i), hn::LoadU(df, src + i),
                                       hn::LoadU(df, wc + i), fullScale);
        const auto mixedInt = SaturateTruncate(df, mixed, fullScale);
        hn::StoreU(hn::TruncateTo(dt, mixedInt), dt, corner + i);
        // The stored sample as a float: the integer below the 2^23 offset.
        const auto x = hn::Sub(hn::BitCast(df, mixedInt), magic);
        const auto o = LoadSamples(df, dst + i);
        const auto m = hn::Add(hn::Mul(oneMinusWv, hn::Div(o, s)), hn::Mul(wvf, hn::Div(x, s)));
        StoreSamples(df, hn::Mul(m, s), fullScale, dst + i);
    }
    for (; i < n; ++i) {
        corner[i] = BlendSample<T>(corner[i], src[i], wc[i], fullScale);
        dst[i] = BlendCornerSample<T>(dst[i], corner[i], wv, fullScale);
    }
}

void BlendFloatToU8RowWImpl(const float* src, uint8_t* dst, int32_t n, const float* w) {
    BlendSamplesW(src, dst, n, w, kFullScaleU8);
}
void BlendFloatToU16RowWImpl(const float* src, uint16_t* dst, int32_t n, const float* w) {
    BlendSamplesW(src, dst, n, w, kFullScaleU16);
}
void MixCornerU8RowImpl(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                        float wv) {
    MixCorner(src, corner, dst, n, wc, wv, kFullScaleU8);
}
void MixCornerU16RowImpl(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc,
                         float wv) {
    MixCorner(src, corner, dst, n, wc, wv, kFullScaleU16);
}

void BlendFloatToU8RowImpl(const float* src, uint8_t* dst, int32_t n, float w) {
    BlendSamples(src, dst, n, w, kFullScaleU8);
}
void BlendFloatToU16RowImpl(const float* src, uint16_t* dst, int32_t n, float w) {
    BlendSamples(src, dst, n, w, kFullScaleU16);
}

}  // namespace HWY_NAMESPACE
}  // namespace PLQ
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace PLQ {

HWY_EXPORT(U8ToFloatRowImpl);
HWY_EXPORT(U16ToFloatRowImpl);
HWY_EXPORT(DequantU8RowImpl);
HWY_EXPORT(FloatToU8RowImpl);
HWY_EXPORT(FloatToU16RowImpl);
HWY_EXPORT(BlendFloatToU8RowImpl);
HWY_EXPORT(BlendFloatToU16RowImpl);
HWY_EXPORT(BlendFloatToU8RowWImpl);
HWY_EXPORT(BlendFloatToU16RowWImpl);
HWY_EXPORT(MixCornerU8RowImpl);
HWY_EXPORT(MixCornerU16RowImpl);

void U8ToFloatRow(const uint8_t* src, float* dst, int32_t n) {
    HWY_DYNAMIC_DISPATCH(U8ToFloatRowImpl)(src, dst, n);
}
void U16ToFloatRow(const uint16_t* src, float* dst, int32_t n) {
    HWY_DYNAMIC_DISPATCH(U16ToFloatRowImpl)(src, dst, n);
}
void DequantU8Row(const uint8_t* src, float* dst, int32_t n, int32_t zeroPoint, float scale) {
    HWY_DYNAMIC_DISPATCH(DequantU8RowImpl)(src, dst, n, zeroPoint, scale);
}
void FloatToU8Row(const float* src, uint8_t* dst, int32_t n) {
    HWY_DYNAMIC_DISPATCH(FloatToU8RowImpl)(src, dst, n);
}
void FloatToU16Row(const float* src, uint16_t* dst, int32_t n) {
    HWY_DYNAMIC_DISPATCH(FloatToU16RowImpl)(src, dst, n);
}
void BlendFloatToU8Row(const float* src, uint8_t* dst, int32_t n, float w) {
    HWY_DYNAMIC_DISPATCH(BlendFloatToU8RowImpl)(src, dst, n, w);
}
void BlendFloatToU16Row(const float* src, uint16_t* dst, int32_t n, float w) {
    HWY_DYNAMIC_DISPATCH(BlendFloatToU16RowImpl)(src, dst, n, w);
}

void BlendFloatToU8RowW(const float* src, uint8_t* dst, int32_t n, const float* w) {
    HWY_DYNAMIC_DISPATCH(BlendFloatToU8RowWImpl)(src, dst, n, w);
}
void BlendFloatToU16RowW(const float* src, uint16_t* dst, int32_t n, const float* w) {
    HWY_DYNAMIC_DISPATCH(BlendFloatToU16RowWImpl)(src, dst, n, w);
}
void MixCornerU8Row(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc, float wv) {
    HWY_DYNAMIC_DISPATCH(MixCornerU8RowImpl)(src, corner, dst, n, wc, wv);
}
void MixCornerU16Row(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc,
                     float wv) {
    HWY_DYNAMIC_DISPATCH(MixCornerU16RowImpl)(src, corner, dst, n, wc, wv);
}

// The copy returns every 8-bit value unchanged (s / 255 × 255 rounds back to s), so the
// fast form is a plain copy.
void U8QuantCopyRow(const uint8_t* src, uint8_t* dst, int32_t n) {
    if (n > 0) {
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
}

}  // namespace PLQ
#endif  // HWY_ONCE
