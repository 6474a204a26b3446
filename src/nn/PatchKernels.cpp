// Vector forms of the patch row kernels, compiled once per Highway target and chosen at run
// time. Every kernel handles whole vectors and leaves the tail to the shared per-sample
// arithmetic, so results match the scalar references bit for bit.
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

// Scale by the full scale and saturate to [0, S]; NaN saturates high.
template <class DF>
HWY_INLINE hn::Vec<DF> ScaleSaturate(DF df, hn::Vec<DF> x, float fullScale) {
    const auto s = hn::Set(df, fullScale);
    auto y = hn::Mul(x, s);
    y = hn::IfThenElse(hn::IsNaN(y), s, y);
    return hn::Min(hn::Max(y, hn::Zero(df)), s);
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
    const hn::Rebind<int32_t, decltype(df)> di;
    const hn::Rebind<T, decltype(df)> dt;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto y = ScaleSaturate(df, hn::LoadU(df, src + i), fullScale);
        hn::StoreU(hn::DemoteTo(dt, hn::ConvertTo(di, y)), dt, dst + i);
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

// The blend sums in double, so it runs on float vectors of the double vector's lane count.
template <typename T>
HWY_INLINE void BlendSamples(const float* HWY_RESTRICT src, T* HWY_RESTRICT dst, int32_t n, float w,
                             float fullScale) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const hn::Rebind<int32_t, decltype(dd)> di;
    const hn::Rebind<T, decltype(dd)> dt;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(dd));
    const auto s = hn::Set(df, fullScale);
    const auto wf = hn::Set(df, w);
    const auto oneMinusW = hn::Set(dd, 1.0 - static_cast<double>(w));
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto o = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, dst + i)));
        const auto p = hn::Div(o, s);
        const auto q = hn::Mul(wf, hn::LoadU(df, src + i));
        const auto m = hn::Add(hn::Mul(oneMinusW, hn::PromoteTo(dd, p)), hn::PromoteTo(dd, q));
        const auto y = ScaleSaturate(df, hn::DemoteTo(df, m), fullScale);
        hn::StoreU(hn::DemoteTo(dt, hn::ConvertTo(di, y)), dt, dst + i);
    }
    for (; i < n; ++i) {
        dst[i] = BlendSample<T>(dst[i], src[i], w, fullScale);
    }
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

// The copy returns every 8-bit value unchanged (s / 255 × 255 rounds back to s), so the
// fast form is a plain copy.
void U8QuantCopyRow(const uint8_t* src, uint8_t* dst, int32_t n) {
    if (n > 0) {
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
}

}  // namespace PLQ
#endif  // HWY_ONCE
