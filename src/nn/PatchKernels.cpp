// Vector forms of the patch row kernels, compiled once per Highway target and chosen at run
// time: the pre-processing conversions here, the post-processing rows from
// PatchKernels-inl.h (which the writers inline). Every kernel handles whole vectors and
// leaves the tail to the shared per-sample arithmetic, so results match the scalar
// references bit for bit.
// The formulas fix where single precision rounds; a fused multiply-add would round once
// less and change the samples.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <cstring>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it must keep naming this
// very source if the file is moved or renamed.
#define HWY_TARGET_INCLUDE "nn/PatchKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "nn/PatchKernels-inl.h"
#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"

// Functions between this line and HWY_AFTER_NAMESPACE are compiled with the current target's
// instruction set. Code that must run on any CPU belongs outside the pair.
HWY_BEFORE_NAMESPACE();
namespace PLQ {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Converts whole vectors only and leaves `i` at the first sample not yet converted, where the
// caller's scalar loop goes on. With 8 lanes and n = 19 it stops at i = 16 and leaves three
// samples; with n below 8 it converts none.
template <typename S>
HWY_INLINE void ToFloatRow(const S* HWY_RESTRICT src, float* HWY_RESTRICT dst, int32_t n, float divisor,
                           int32_t& i) {
    const hn::ScalableTag<float> df;
    const hn::Rebind<S, decltype(df)> ds;
    const hn::Rebind<int32_t, decltype(df)> di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const auto div = hn::Set(df, divisor);
    for (; i + lanes <= n; i += lanes) {
        // The samples go through int32 because they are unsigned and narrower than a float lane.
        // Every 8-bit or 16-bit value is exact in single precision, so only the division rounds.
        const auto v = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(ds, src + i)));
        // A real division, not a product with the reciprocal: 1 / divisor is itself rounded, and
        // the vector part could then differ from the scalar tail in the last bit.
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
    // Nothing is clamped here: a sample of 16383 gives 1.0, and a larger one gives more than 1.0
    // (32766 gives 2.0).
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
        // Widened before the addition, so a negative zero point or a sum above 255 cannot wrap.
        // With zero point −128 and scale 0.5, q = 130 gives 2 and then 1.0.
        const auto q = hn::Add(zp, hn::PromoteTo(di, hn::LoadU(d8, src + i)));
        hn::StoreU(hn::Mul(sc, hn::ConvertTo(df, q)), df, dst + i);
    }
    for (; i < n; ++i) {
        dst[i] = scale * static_cast<float>(zeroPoint + static_cast<int32_t>(src[i]));
    }
}

// The post-processing rows on their own (the writers inline the same kernels per patch).
void FloatToU8RowImpl(const float* src, uint8_t* dst, int32_t n) {
    // The product with the full scale is truncated, not rounded. Negative values end as 0; values
    // above 1 and NaN end as the full scale.
    ConvRow(FloatValues{src}, dst, n, kFullScaleU8);
}
void FloatToU16RowImpl(const float* src, uint16_t* dst, int32_t n) {
    ConvRow(FloatValues{src}, dst, n, kFullScaleU16);
}
void QuantToU8RowImpl(const uint8_t* src, uint8_t* dst, int32_t n, const QuantConvPlan& plan) {
    // The integer form of the plan takes rows shorter than one vector from the plan's table, so
    // the table must be filled as well as mul, add and shift.
    QuantConvRow(src, dst, n, plan);
}

void BlendFloatToU8RowImpl(const float* src, uint8_t* dst, int32_t n, float w) {
    // `w` is the share of the new value and 1 − w that of the sample already in dst, so dst must
    // hold finished samples before the call. With w = 0.25 three quarters of the old sample stay.
    BlendRow(FloatValues{src}, dst, n, UniformWeight{w}, kFullScaleU8);
}
void BlendFloatToU16RowImpl(const float* src, uint16_t* dst, int32_t n, float w) {
    BlendRow(FloatValues{src}, dst, n, UniformWeight{w}, kFullScaleU16);
}
void BlendQuantToU8RowImpl(const uint8_t* src, uint8_t* dst, int32_t n, float w, int32_t zeroPoint,
                           float scale) {
    BlendRow(QuantValues{src, zeroPoint, scale}, dst, n, UniformWeight{w}, kFullScaleU8);
}

// Per-element weights come without their 1 − w: tabulate it in chunks on the stack.
constexpr int32_t kWeightChunk = 256;

// A row of 600 is blended as 256, 256 and 88 elements. Each result depends on its own position
// only, so the cuts do not change any sample. With n = 0 nothing is touched.
template <class Src, typename T>
HWY_INLINE void BlendRowW(const Src& src, T* dst, int32_t n, const float* w, float fullScale) {
    double oneMinus[kWeightChunk];
    for (int32_t i = 0; i < n; i += kWeightChunk) {
        const int32_t m = n - i < kWeightChunk ? n - i : kWeightChunk;
        for (int32_t k = 0; k < m; ++k) {
            // Widened to double before the subtraction, as in UniformWeight, so that both kinds of
            // weight give the same sample for the same w.
            oneMinus[k] = 1.0 - static_cast<double>(w[i + k]);
        }
        // Source, dst and weights all advance by `i`, but `oneMinus` is refilled from index 0 for
        // each chunk, because BlendRow counts from 0 in every call.
        BlendRow(src.Offset(i), dst + i, m, ElementWeights{w + i, oneMinus}, fullScale);
    }
}

// Works in the same chunks as BlendRowW, with two outputs: the source is mixed into `corner` by
// wc, then that stored result into dst by wv. Both buffers are changed, so running a row twice
// would blend it twice.
template <class Src, typename T>
HWY_INLINE void MixCornerRowW(const Src& src, T* corner, T* dst, int32_t n, const float* wc, float wv,
                              float fullScale) {
    double oneMinus[kWeightChunk];
    for (int32_t i = 0; i < n; i += kWeightChunk) {
        const int32_t m = n - i < kWeightChunk ? n - i : kWeightChunk;
        for (int32_t k = 0; k < m; ++k) {
            oneMinus[k] = 1.0 - static_cast<double>(wc[i + k]);
        }
        // With wc = 0.5, a corner sample of 100 and a source value worth 200 mix to about 150.
        // With wv = 0.25 and 50 in dst, the output is then about 0.75 × 50 + 0.25 × 150 = 75.
        MixCornerRow(src.Offset(i), corner + i, dst + i, m, ElementWeights{wc + i, oneMinus}, wv, fullScale);
    }
}

void BlendFloatToU8RowWImpl(const float* src, uint8_t* dst, int32_t n, const float* w) {
    BlendRowW(FloatValues{src}, dst, n, w, kFullScaleU8);
}
void BlendFloatToU16RowWImpl(const float* src, uint16_t* dst, int32_t n, const float* w) {
    BlendRowW(FloatValues{src}, dst, n, w, kFullScaleU16);
}
void BlendQuantToU8RowWImpl(const uint8_t* src, uint8_t* dst, int32_t n, const float* w, int32_t zeroPoint,
                            float scale) {
    BlendRowW(QuantValues{src, zeroPoint, scale}, dst, n, w, kFullScaleU8);
}
// `wc` holds one weight per element, while `wv` is a single weight for the whole row.
void MixCornerU8RowImpl(const float* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                        float wv) {
    MixCornerRowW(FloatValues{src}, corner, dst, n, wc, wv, kFullScaleU8);
}
void MixCornerU16RowImpl(const float* src, uint16_t* corner, uint16_t* dst, int32_t n, const float* wc,
                         float wv) {
    MixCornerRowW(FloatValues{src}, corner, dst, n, wc, wv, kFullScaleU16);
}
void MixCornerQuantU8RowImpl(const uint8_t* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                             float wv, int32_t zeroPoint, float scale) {
    MixCornerRowW(QuantValues{src, zeroPoint, scale}, corner, dst, n, wc, wv, kFullScaleU8);
}

}  // namespace HWY_NAMESPACE
}  // namespace PLQ
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace PLQ {

// Each export builds a table with one pointer per compiled target. A new kernel needs its Impl
// inside HWY_NAMESPACE, a line here and a wrapper below.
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
HWY_EXPORT(QuantToU8RowImpl);
HWY_EXPORT(BlendQuantToU8RowImpl);
HWY_EXPORT(BlendQuantToU8RowWImpl);
HWY_EXPORT(MixCornerQuantU8RowImpl);

// The wrappers pick the table entry for the CPU at run time, at the price of an indirect call per
// row. Loads and stores are unaligned, so the pointers need no special alignment.
void U8ToFloatRow(const uint8_t* src, float* dst, int32_t n) {
    HWY_DYNAMIC_DISPATCH(U8ToFloatRowImpl)(src, dst, n);
}
void U16ToFloatRow(const uint16_t* src, float* dst, int32_t n) {
    HWY_DYNAMIC_DISPATCH(U16ToFloatRowImpl)(src, dst, n);
}
void DequantU8Row(const uint8_t* src, float* dst, int32_t n, int32_t zeroPoint, float scale) {
    HWY_DYNAMIC_DISPATCH(DequantU8RowImpl)(src, dst, n, zeroPoint, scale);
}
// src and dst must not overlap: the last vector of a row may convert some samples a second time,
// and needs their source values unchanged.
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

// `w` needs n entries. It is loaded in whole vectors only where these fit in the row, so nothing
// past w[n − 1] is read.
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

void QuantToU8Row(const uint8_t* src, uint8_t* dst, int32_t n, const QuantConvPlan& plan) {
    HWY_DYNAMIC_DISPATCH(QuantToU8RowImpl)(src, dst, n, plan);
}
void BlendQuantToU8Row(const uint8_t* src, uint8_t* dst, int32_t n, float w, int32_t zeroPoint, float scale) {
    HWY_DYNAMIC_DISPATCH(BlendQuantToU8RowImpl)(src, dst, n, w, zeroPoint, scale);
}
void BlendQuantToU8RowW(const uint8_t* src, uint8_t* dst, int32_t n, const float* w, int32_t zeroPoint,
                        float scale) {
    HWY_DYNAMIC_DISPATCH(BlendQuantToU8RowWImpl)(src, dst, n, w, zeroPoint, scale);
}
// Needs the tensor's own zero point and scale: the source is de-quantised as it is read, while
// corner and dst already hold output samples.
void MixCornerQuantU8Row(const uint8_t* src, uint8_t* corner, uint8_t* dst, int32_t n, const float* wc,
                         float wv, int32_t zeroPoint, float scale) {
    HWY_DYNAMIC_DISPATCH(MixCornerQuantU8RowImpl)(src, corner, dst, n, wc, wv, zeroPoint, scale);
}

// The copy returns every 8-bit value unchanged (s / 255 × 255 rounds back to s), so the
// fast form is a plain copy.
void U8QuantCopyRow(const uint8_t* src, uint8_t* dst, int32_t n) {
    // Besides skipping empty rows, this keeps a negative n from turning into a huge size_t.
    if (n > 0) {
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
}

}  // namespace PLQ
#endif  // HWY_ONCE
