// The writers on the hot path: every range of a row goes through a vector row kernel; the
// weights that change along the left overlap and the corner are tabulated once per patch.
#include "nn/PatchWriters.h"

#include <cstddef>

#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"
#include "util/Log.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";
// Overlap bands up to this many elements (2·a·bW) use tabulated weights; wider ones, which
// no caller has, are blended sample by sample.
constexpr int32_t kMaxBand = 512;

template <typename T>
class FastWriter {
  public:
    FastWriter(const float* src, T* dst, T* corner, const PatchGeometry& g, bool quant, float fullScale)
        : src_(src), dst_(dst), corner_(corner), g_(g), quant_(quant), S_(fullScale) {}

    void Run(const char* name) {
        const int32_t a = g_.a, t = g_.t, h = g_.h, bW = g_.bW, bH = g_.bH;
        VLOGI_FN(kTag, name, "FillRGBROI startH = %d, startW = %d, borderW = %d, borderH = %d", g_.T, g_.L,
                 bW, bH);
        VLOGI_FN(kTag, name, "FillRGBROI patchWidth = %d, patchHeight = %d", t, h);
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
        if (tabulated_ && !(g_.L == 0)) {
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
            VLOGI_FN(kTag, name, "FillRGBROI fist crow startH = %d, startW = %d", g_.T, 0);
            for (int32_t k = 0; k < bandRows; ++k) {
                Blend(Cv + k, a * bW, cornerStart, WV(k));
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
                    Blend(Cv + k, eo + band, rowEnd, WV(k));
                } else {
                    Blend(Cv + k, eo + band, cornerStart, WV(k));
                    StoreCorner(Cv + k, k, cornerStart);
                }
            }
        }
    }

  private:
    const float* Val(int32_t y, int32_t e) const {
        return src_ + static_cast<ptrdiff_t>(y) * g_.a * g_.t + e;
    }
    T* Out(int32_t y, int32_t e) const {
        ptrdiff_t row = static_cast<ptrdiff_t>(g_.T - g_.bH + y);
        return dst_ + row * g_.a * g_.pitch + g_.a * (g_.L - g_.bW) + e;
    }
    T* CornerRow(int32_t k) const { return corner_ + static_cast<ptrdiff_t>(k) * 2 * g_.bH * g_.a; }
    float WV(int32_t k) const { return Clamp01(static_cast<float>(k + 1) / static_cast<float>(2 * g_.bH)); }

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

    void Conv(int32_t y, int32_t begin, int32_t end) {
        if (Clip(y, begin, end)) {
            FloatToSampleRow(Val(y, begin), Out(y, begin), end - begin);
        }
    }
    void Blend(int32_t y, int32_t begin, int32_t end, float w) {
        if (Clip(y, begin, end)) {
            BlendFloatToSampleRow(Val(y, begin), Out(y, begin), end - begin, w);
        }
    }
    // The patch's last 2·bW columns of band row y wait in corner row k for the next patch.
    void StoreCorner(int32_t y, int32_t k, int32_t cornerStart) {
        FloatToSampleRow(Val(y, cornerStart), CornerRow(k), g_.a * g_.t - cornerStart);
    }

    // Horizontal weights of the band elements: the left overlap's and the corner's.
    void TabulateWeights(bool rightEdge) {
        const int32_t band = 2 * g_.a * g_.bW;
        for (int32_t e = 0; e < band; ++e) {
            wLeft_[e] = WH(e);
            wCorner_[e] = WC(e, rightEdge);
        }
    }
    float WH(int32_t e) const {
        const float c = 1.0f / static_cast<float>(2 * g_.bW);
        float w = c * static_cast<float>(g_.a * (e / g_.a + 1));
        if (!quant_) {
            w = w * 0.5f;
        }
        return Clamp01(w);
    }
    // Element a·x has x multiples of a below it, the others of the pixel x + 1.
    float WC(int32_t e, bool rightEdge) const {
        if (rightEdge) {
            return 1.0f;
        }
        const int32_t below = e / g_.a + (e % g_.a != 0 ? 1 : 0);
        return Clamp01(static_cast<float>(below + 1) / static_cast<float>(2 * g_.bW));
    }

    // Left overlap of row y from element `begin`: the weight rises per pixel.
    void LeftOverlap(int32_t y, int32_t begin) {
        int32_t lo = begin, hi = begin + 2 * g_.a * g_.bW;
        if (!Clip(y, lo, hi)) {
            return;
        }
        if (tabulated_) {
            BlendFloatToSampleRow(Val(y, lo), Out(y, lo), hi - lo, wLeft_ + (lo - begin));
            return;
        }
        const float* v = Val(y, 0);
        T* o = Out(y, 0);
        for (int32_t e = lo; e < hi; ++e) {
            o[e] = BlendSample<T>(o[e], v[e], WH(e - begin), S_);
        }
    }

    // Corner row k (patch row y): mix the stored samples of the previous patch with this
    // patch horizontally, keep the mix for the corner, and fade it into the row above.
    void MixCorner(int32_t y, int32_t k, int32_t begin, bool rightEdge) {
        const int32_t band = 2 * g_.a * g_.bW;
        const float wv = WV(k);
        const float* v = Val(y, begin);
        T* cr = CornerRow(k);
        int32_t lo = begin, hi = begin + band;
        if (!Clip(y, lo, hi)) {
            lo = hi = begin;  // the corner still takes the whole mix
        }
        lo -= begin;
        hi -= begin;
        for (int32_t e = 0; e < band; ++e) {
            if (e == lo && hi > lo && tabulated_) {
                MixCornerRow(v + lo, cr + lo, Out(y, begin + lo), hi - lo, wCorner_ + lo, wv);
                e = hi - 1;
                continue;
            }
            const float wc = tabulated_ ? wCorner_[e] : WC(e, rightEdge);
            cr[e] = BlendSample<T>(cr[e], v[e], wc, S_);
            if (e >= lo && e < hi) {
                T* o = Out(y, begin + e);
                *o = BlendCornerSample<T>(*o, cr[e], wv, S_);
            }
        }
    }

    const float* src_;
    T* dst_;
    T* corner_;
    PatchGeometry g_;
    bool quant_;
    float S_;
    bool tabulated_ = false;
    float wLeft_[kMaxBand];
    float wCorner_[kMaxBand];
};

}  // namespace

void FillRGBROInew1(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g) {
    FastWriter<uint8_t>(src, dst, corner, g, false, kFullScaleU8).Run("FillRGBROInew1");
}

void FillRGBROInew1(const float* src, uint16_t* dst, uint16_t* corner, const PatchGeometry& g) {
    FastWriter<uint16_t>(src, dst, corner, g, false, kFullScaleU16).Run("FillRGBROInew1");
}

void FillRGBROIQuantnew(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g) {
    FastWriter<uint8_t>(src, dst, corner, g, true, kFullScaleU8).Run("FillRGBROIQuantnew");
}

}  // namespace PLQ
