// The writers on the hot path, compiled once per Highway target: a whole patch runs inside
// the target chosen at run time, every range of a row through the inlined vector kernels,
// with the weights that change along the left overlap and the corner tabulated once per
// patch. The quantised writer de-quantises as it reads; its plain ranges follow the
// conversion's plan (a copy, integer arithmetic or the float formula, all exact).
//
// The formulas fix where single and double precision round; a fused multiply-add would round
// once less and change the samples.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include <cstddef>
#include <cstring>
#include <type_traits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "nn/PatchWriters.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "nn/PatchKernels-inl.h"
#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"
#include "nn/PatchWriters.h"
#include "util/Log.h"

HWY_BEFORE_NAMESPACE();
namespace PLQ {
namespace HWY_NAMESPACE {

// Overlap bands up to this many elements (2·a·bW) have their weights tabulated once per
// patch; wider ones, which no caller has, in chunks of this size for every row.
constexpr int32_t kMaxBand = 512;

template <typename T, class Src>
class FastWriter {
  public:
    FastWriter(const Src& src, T* dst, T* corner, const PatchGeometry& g, bool quant, float fullScale,
               const QuantConvPlan* plan = nullptr)
        : src_(src), dst_(dst), corner_(corner), g_(g), quant_(quant), S_(fullScale), plan_(plan) {}

    void Run() {
        const int32_t a = g_.a, t = g_.t, h = g_.h, bW = g_.bW, bH = g_.bH;
        const bool rightEdge = g_.L + t >= g_.W;
        const int32_t bw2 = rightEdge ? bW : 0;
        const int32_t hp = (g_.T + h < g_.H) ? h : h - bH;
        const int32_t A = (quant_ && g_.L > 0) ? g_.A : 0;
        const int32_t Cv = (quant_ && g_.T > 0) ? g_.Cv : 0;
        const int32_t eo = a * A;
        const int32_t band = 2 * a * bW;
        const int32_t rowEnd = a * (t - bw2);
        const int32_t cornerStart = a * (t - 2 * bW);
        const int32_t bandRows = bH >= 1 ? 2 * bH : 0;
        tabulated_ = band <= kMaxBand;
        if (tabulated_ && g_.L != 0) {
            TabulateWeights(rightEdge);
        }

        if (g_.L == 0 && g_.T == 0) {
            for (int32_t y = bH; y < hp; ++y) {
                Conv(y, a * bW, rowEnd);
            }
        } else if (g_.T == 0) {
            for (int32_t y = bH; y < hp; ++y) {
                LeftOverlap(y, eo);
                Conv(y, eo + band, rowEnd);
            }
        } else if (g_.L == 0) {
            for (int32_t k = 0; k < bandRows; ++k) {
                Blend(Cv + k, a * bW, cornerStart, TopBandWeight(k, g_.bH));
                StoreCorner(Cv + k, k, cornerStart);
            }
            for (int32_t y = Cv + 2 * bH; y < hp; ++y) {
                Conv(y, a * bW, rowEnd);
            }
        } else {
            for (int32_t k = 0; k < bandRows; ++k) {
                MixCorner(Cv + k, k, eo, rightEdge);
            }
            for (int32_t y = Cv + 2 * bH; y < hp; ++y) {
                LeftOverlap(y, eo);
                Conv(y, eo + band, rowEnd);
            }
            for (int32_t k = 0; k < bandRows; ++k) {
                if (quant_ && rightEdge) {
                    Blend(Cv + k, eo + band, rowEnd, TopBandWeight(k, g_.bH));
                } else {
                    Blend(Cv + k, eo + band, cornerStart, TopBandWeight(k, g_.bH));
                    StoreCorner(Cv + k, k, cornerStart);
                }
            }
        }
    }

  private:
    Src Val(int32_t y, int32_t e) const { return src_.Offset(static_cast<ptrdiff_t>(y) * g_.a * g_.t + e); }
    T* Out(int32_t y, int32_t e) const {
        ptrdiff_t row = static_cast<ptrdiff_t>(g_.T - g_.bH + y);
        return dst_ + row * g_.a * g_.pitch + g_.a * (g_.L - g_.bW) + e;
    }
    T* CornerRow(int32_t k) const { return corner_ + static_cast<ptrdiff_t>(k) * 2 * g_.bH * g_.a; }

    // Patches clamped to less than half the overlap from an edge, and fractional ratios, put
    // a few samples outside the output image; only the part inside is written. These give
    // the patch row's writable elements and whether a patch row lands on the image at all.
    bool RowInside(int32_t y) const {
        const int32_t row = g_.T - g_.bH + y;
        return row >= 0 && row < g_.H;
    }
    int32_t FirstInside() const { return g_.L >= g_.bW ? 0 : g_.a * (g_.bW - g_.L); }
    int32_t EndInside() const { return g_.a * (g_.W - g_.L + g_.bW); }
    // [begin, end) cut to the writable elements; false when nothing is left.
    bool Clip(int32_t y, int32_t& begin, int32_t& end) const {
        if (!RowInside(y)) {
            return false;
        }
        begin = begin > FirstInside() ? begin : FirstInside();
        end = end < EndInside() ? end : EndInside();
        return end > begin;
    }

    // Network values [begin, begin + n) of patch row y converted into `out`.
    void ConvInto(int32_t y, int32_t begin, int32_t n, T* out) const {
        if constexpr (std::is_same_v<Src, QuantValues>) {
            QuantConvRow(Val(y, begin).p, out, n, *plan_);
        } else {
            ConvRow(Val(y, begin), out, n, S_);
        }
    }
    void Conv(int32_t y, int32_t begin, int32_t end) {
        if (Clip(y, begin, end)) {
            ConvInto(y, begin, end - begin, Out(y, begin));
        }
    }
    void Blend(int32_t y, int32_t begin, int32_t end, float w) {
        if (Clip(y, begin, end)) {
            BlendRow(Val(y, begin), Out(y, begin), end - begin, UniformWeight{w}, S_);
        }
    }
    // The patch's last 2·bW columns of band row y wait in corner row k for the next patch.
    void StoreCorner(int32_t y, int32_t k, int32_t cornerStart) {
        ConvInto(y, cornerStart, g_.a * g_.t - cornerStart, CornerRow(k));
    }

    // Horizontal weights of the band elements, the left overlap's and the corner's, each
    // with its 1 − w in double.
    void TabulateWeights(bool rightEdge) {
        const int32_t band = 2 * g_.a * g_.bW;
        for (int32_t e = 0; e < band; ++e) {
            wLeft_[e] = LeftBandWeight(e, g_.a, g_.bW, quant_);
            oneMinusLeft_[e] = 1.0 - static_cast<double>(wLeft_[e]);
            wCorner_[e] = CornerBandWeight(e, g_.a, g_.bW, rightEdge);
            oneMinusCorner_[e] = 1.0 - static_cast<double>(wCorner_[e]);
        }
    }

    // Left overlap of row y from element `begin`: the weight rises per pixel. Bands wider
    // than the tables take their weights chunk by chunk, row after row.
    void LeftOverlap(int32_t y, int32_t begin) {
        int32_t lo = begin, hi = begin + 2 * g_.a * g_.bW;
        if (!Clip(y, lo, hi)) {
            return;
        }
        if (tabulated_) {
            const int32_t k = lo - begin;
            BlendRow(Val(y, lo), Out(y, lo), hi - lo, ElementWeights{wLeft_ + k, oneMinusLeft_ + k}, S_);
            return;
        }
        for (int32_t c = lo; c < hi; c += kMaxBand) {
            const int32_t n = hi - c < kMaxBand ? hi - c : kMaxBand;
            for (int32_t j = 0; j < n; ++j) {
                wLeft_[j] = LeftBandWeight(c - begin + j, g_.a, g_.bW, quant_);
                oneMinusLeft_[j] = 1.0 - static_cast<double>(wLeft_[j]);
            }
            BlendRow(Val(y, c), Out(y, c), n, ElementWeights{wLeft_, oneMinusLeft_}, S_);
        }
    }

    // Corner row k (patch row y): mix the stored samples of the previous patch with this
    // patch horizontally, keep the mix for the corner, and fade it into the row above. The
    // elements outside the image only go to the corner.
    void MixCorner(int32_t y, int32_t k, int32_t begin, bool rightEdge) {
        const int32_t band = 2 * g_.a * g_.bW;
        const float wv = TopBandWeight(k, g_.bH);
        const Src v = Val(y, begin);
        T* cr = CornerRow(k);
        int32_t lo = begin, hi = begin + band;
        if (!Clip(y, lo, hi)) {
            lo = hi = begin;  // the corner still takes the whole mix
        }
        lo -= begin;
        hi -= begin;
        for (int32_t c = 0; c < band; c += kMaxBand) {
            const int32_t n = band - c < kMaxBand ? band - c : kMaxBand;
            const float* wc = wCorner_ + (tabulated_ ? c : 0);
            const double* oneMinus = oneMinusCorner_ + (tabulated_ ? c : 0);
            if (!tabulated_) {
                for (int32_t j = 0; j < n; ++j) {
                    wCorner_[j] = CornerBandWeight(c + j, g_.a, g_.bW, rightEdge);
                    oneMinusCorner_[j] = 1.0 - static_cast<double>(wCorner_[j]);
                }
            }
            const int32_t inLo = lo > c ? lo : c;
            const int32_t inHi = hi < c + n ? hi : c + n;
            for (int32_t e = c; e < c + n; ++e) {
                if (e == inLo && inHi > inLo) {
                    MixCornerRow(v.Offset(e), cr + e, Out(y, begin + e), inHi - inLo,
                                 ElementWeights{wc + (e - c), oneMinus + (e - c)}, wv, S_);
                    e = inHi - 1;
                    continue;
                }
                cr[e] = BlendSample<T>(cr[e], v.At(e), wc[e - c], S_);
            }
        }
    }

    const Src src_;
    T* dst_;
    T* corner_;
    PatchGeometry g_;
    bool quant_;
    float S_;
    const QuantConvPlan* plan_;  // the quantised conversion (quantised source only)
    bool tabulated_ = false;
    float wLeft_[kMaxBand];
    float wCorner_[kMaxBand];
    double oneMinusLeft_[kMaxBand];
    double oneMinusCorner_[kMaxBand];
};

void FillFloatU8Impl(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g) {
    FastWriter<uint8_t, FloatValues>(FloatValues{src}, dst, corner, g, false, kFullScaleU8).Run();
}

void FillFloatU16Impl(const float* src, uint16_t* dst, uint16_t* corner, const PatchGeometry& g) {
    FastWriter<uint16_t, FloatValues>(FloatValues{src}, dst, corner, g, false, kFullScaleU16).Run();
}

void FillQuantImpl(const uint8_t* src, const QuantConvPlan& plan, uint8_t* dst, uint8_t* corner,
                   const PatchGeometry& g) {
    FastWriter<uint8_t, QuantValues>(QuantValues{src, plan.zeroPoint, plan.scale}, dst, corner, g, true,
                                     kFullScaleU8, &plan)
        .Run();
}

}  // namespace HWY_NAMESPACE
}  // namespace PLQ
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace PLQ {

HWY_EXPORT(FillFloatU8Impl);
HWY_EXPORT(FillFloatU16Impl);
HWY_EXPORT(FillQuantImpl);

namespace {

constexpr const char* kTag = "VareloNetwork";

void LogEntry(const char* name, const PatchGeometry& g) {
    VLOGI_FN(kTag, name, "FillRGBROI startH = %d, startW = %d, borderW = %d, borderH = %d", g.T, g.L, g.bW,
             g.bH);
    VLOGI_FN(kTag, name, "FillRGBROI patchWidth = %d, patchHeight = %d", g.t, g.h);
    if (g.L == 0 && g.T != 0) {
        VLOGI_FN(kTag, name, "FillRGBROI fist crow startH = %d, startW = %d", g.T, 0);
    }
}

// The conversion plan of the parameters seen last on this thread: a network keeps its
// parameters for every patch, so the plan is made once per frame at most. Constant
// initialised, nothing to construct or destroy per thread.
struct PlanCache {
    bool ready = false;
    QuantConvPlan plan;
};
thread_local PlanCache tlsPlan;

const QuantConvPlan& CachedPlan(int32_t zeroPoint, float scale) {
    uint32_t bits, planBits;
    std::memcpy(&bits, &scale, sizeof(bits));
    std::memcpy(&planBits, &tlsPlan.plan.scale, sizeof(planBits));
    if (!tlsPlan.ready || tlsPlan.plan.zeroPoint != zeroPoint || planBits != bits) {
        tlsPlan.plan = MakeQuantConvPlan(zeroPoint, scale);
        tlsPlan.ready = true;
    }
    return tlsPlan.plan;
}

}  // namespace

void FillRGBROInew1(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g) {
    LogEntry("FillRGBROInew1", g);
    HWY_DYNAMIC_DISPATCH(FillFloatU8Impl)(src, dst, corner, g);
}

void FillRGBROInew1(const float* src, uint16_t* dst, uint16_t* corner, const PatchGeometry& g) {
    LogEntry("FillRGBROInew1", g);
    HWY_DYNAMIC_DISPATCH(FillFloatU16Impl)(src, dst, corner, g);
}

void FillRGBROIQuantnew(const uint8_t* src, int32_t zeroPoint, float scale, uint8_t* dst, uint8_t* corner,
                        const PatchGeometry& g) {
    LogEntry("FillRGBROIQuantnew", g);
    HWY_DYNAMIC_DISPATCH(FillQuantImpl)(src, CachedPlan(zeroPoint, scale), dst, corner, g);
}

}  // namespace PLQ
#endif  // HWY_ONCE
