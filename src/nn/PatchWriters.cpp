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
        if (tabulated_) {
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

    void Conv(int32_t y, int32_t begin, int32_t end) {
        if (end > begin) {
            FloatToSampleRow(Val(y, begin), Out(y, begin), end - begin);
        }
    }
    void Blend(int32_t y, int32_t begin, int32_t end, float w) {
        if (end > begin) {
            BlendFloatToSampleRow(Val(y, begin), Out(y, begin), end - begin, w);
        }
    }
    // The patch's last 2·bW columns of band row y wait in corner row k for the next patch.
    void StoreCorner(int32_t y, int32_t k, int32_t cornerStart) {
        FloatToSampleRow(Val(y, cornerStart), CornerRow(k), g_.a * g_.t - cornerStart);
    }

    // Horizontal weights of the band elements: the left overlap's and the corner's.
    void TabulateWeights(bool rightEdge) {
        const int32_t a = g_.a;
        const float c = 1.0f / static_cast<float>(2 * g_.bW);
        const float twoBW = static_cast<float>(2 * g_.bW);
        for (int32_t x = 0; x < 2 * g_.bW; ++x) {
            float w = c * static_cast<float>(a * (x + 1));
            if (!quant_) {
                w = w * 0.5f;
            }
            w = Clamp01(w);
            // Element a·x has x multiples of a below it, the rest of the pixel x + 1.
            const float wFirst = rightEdge ? 1.0f : Clamp01(static_cast<float>(x + 1) / twoBW);
            const float wRest = rightEdge ? 1.0f : Clamp01(static_cast<float>(x + 2) / twoBW);
            for (int32_t ch = 0; ch < a; ++ch) {
                wLeft_[x * a + ch] = w;
                wCorner_[x * a + ch] = ch == 0 ? wFirst : wRest;
            }
        }
    }

    // Left overlap of row y from element `begin`: the weight rises per pixel.
    void LeftOverlap(int32_t y, int32_t begin) {
        if (tabulated_) {
            BlendFloatToSampleRow(Val(y, begin), Out(y, begin), 2 * g_.a * g_.bW, wLeft_);
            return;
        }
        const int32_t a = g_.a;
        const float c = 1.0f / static_cast<float>(2 * g_.bW);
        const float* v = Val(y, begin);
        T* o = Out(y, begin);
        for (int32_t x = 0; x < 2 * g_.bW; ++x) {
            float w = c * static_cast<float>(a * (x + 1));
            if (!quant_) {
                w = w * 0.5f;
            }
            w = Clamp01(w);
            for (int32_t ch = 0; ch < a; ++ch) {
                const int32_t e = x * a + ch;
                o[e] = BlendSample<T>(o[e], v[e], w, S_);
            }
        }
    }

    // Corner row k: mix the stored samples of the previous patch with this patch
    // horizontally, keep the mix for the corner, and fade it into the row above.
    void MixCorner(int32_t y, int32_t k, int32_t begin, bool rightEdge) {
        const float wv = WV(k);
        if (tabulated_) {
            MixCornerRow(Val(y, begin), CornerRow(k), Out(y, begin), 2 * g_.a * g_.bW, wCorner_, wv);
            return;
        }
        const int32_t a = g_.a;
        const float* v = Val(y, begin);
        T* o = Out(y, begin);
        T* cr = CornerRow(k);
        const float twoBW = static_cast<float>(2 * g_.bW);
        for (int32_t x = 0; x < 2 * g_.bW; ++x) {
            // Element a·x has x multiples of a below it, the rest of the pixel x + 1.
            const float wFirst = rightEdge ? 1.0f : Clamp01(static_cast<float>(x + 1) / twoBW);
            const float wRest = rightEdge ? 1.0f : Clamp01(static_cast<float>(x + 2) / twoBW);
            for (int32_t ch = 0; ch < a; ++ch) {
                const int32_t e = x * a + ch;
                const T mixed = BlendSample<T>(cr[e], v[e], ch == 0 ? wFirst : wRest, S_);
                cr[e] = mixed;
                o[e] = BlendCornerSample<T>(o[e], mixed, wv, S_);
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
