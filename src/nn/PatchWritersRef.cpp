// Reference writers: each output sample is computed where the formulas put it, with the
// weights evaluated from their definitions for every element, and written when it falls
// inside the output image.
#include <cstddef>

#include "nn/PatchSampleMath.h"
#include "nn/PatchWriters.h"

namespace PLQ {

namespace {

// Writes one patch per object, in patch coordinates: row y and element e, with a elements to a
// pixel. Patch row 0 lands bH rows above T and pixel 0 lands bW pixels left of L. Run picks one of
// four cases by whether the patch has a neighbour above or to the left, and blending reads what
// those neighbours already wrote.
template <typename T>
class RefWriter {
  public:
    RefWriter(const float* src, T* dst, T* corner, const PatchGeometry& g, bool quant, float fullScale)
        : src_(src), dst_(dst), corner_(corner), g_(g), quant_(quant), S_(fullScale) {}

    void Run() {
        const int32_t a = g_.a, t = g_.t, h = g_.h, bW = g_.bW, bH = g_.bH;
        const bool rightEdge = g_.L + t >= g_.W;
        // Only a patch at the right edge gives up its last bW pixels, which are border there. With
        // a = 3, t = 100 and bW = 4, rowEnd is 288 at the edge and 300 elsewhere, and cornerStart
        // is 276.
        const int32_t bw2 = rightEdge ? bW : 0;
        // The bottom patch likewise stops bH rows early; others run to h, into rows the patch
        // below will fade over.
        const int32_t hp = (g_.T + h < g_.H) ? h : h - bH;
        // A and Cv, in pixels and rows, move the start of the overlap further into the patch. They
        // apply to the quantised form alone, and not in the first column or row respectively.
        const int32_t A = (quant_ && g_.L > 0) ? g_.A : 0;
        const int32_t Cv = (quant_ && g_.T > 0) ? g_.Cv : 0;
        const int32_t eo = a * A;
        const int32_t band = 2 * a * bW;  // elements of the left overlap and of the corner
        const int32_t rowEnd = a * (t - bw2);
        const int32_t cornerStart = a * (t - 2 * bW);

        // Nothing to blend with yet: skipping bH rows and bW pixels puts the first written sample
        // at the image's origin.
        if (g_.L == 0 && g_.T == 0) {
            for (int32_t y = bH; y < hp; ++y) {
                for (int32_t e = a * bW; e < rowEnd; ++e) {
                    if (Inside(y, e))
                        Out(y, e) = ConvSample<T>(Val(y, e), S_);
                }
            }
        } else if (g_.T == 0) {
            for (int32_t y = bH; y < hp; ++y) {
                // Fades over samples the left neighbour wrote, so that patch must have come first.
                // With a = 3 and bW = 4 the quantised weights are 0.375, 0.75, then 1; the float
                // ones start at 0.1875 and reach 1 at the sixth pixel.
                for (int32_t e = eo; e < eo + band; ++e) {
                    if (Inside(y, e))
                        Out(y, e) = BlendSample<T>(Out(y, e), Val(y, e),
                                                   LeftBandWeight(e - eo, g_.a, g_.bW, quant_), S_);
                }
                for (int32_t e = eo + band; e < rowEnd; ++e) {
                    if (Inside(y, e))
                        Out(y, e) = ConvSample<T>(Val(y, e), S_);
                }
            }
        } else if (g_.L == 0) {
            for (int32_t k = Cv; bH >= 1 && k < Cv + 2 * bH; ++k) {
                // Stops at cornerStart, because the remaining 2·bW pixels must first be mixed with
                // the next patch. With bH = 4 the row weights rise from 0.125 to 1.
                for (int32_t e = a * bW; e < cornerStart; ++e) {
                    if (Inside(k, e))
                        Out(k, e) = BlendSample<T>(Out(k, e), Val(k, e), TopBandWeight(k - Cv, g_.bH), S_);
                }
                // Kept as finished output samples, already scaled and truncated; the output image
                // is left untouched here.
                for (int32_t e = cornerStart; e < a * t; ++e) {
                    Corner(k - Cv, e - cornerStart) = ConvSample<T>(Val(k, e), S_);
                }
            }
            for (int32_t y = Cv + 2 * bH; y < hp; ++y) {
                for (int32_t e = a * bW; e < rowEnd; ++e) {
                    if (Inside(y, e))
                        Out(y, e) = ConvSample<T>(Val(y, e), S_);
                }
            }
        } else {
            // Has to precede the top band loop below, which refills the same corner rows with this
            // patch's right end.
            for (int32_t k = Cv; bH >= 1 && k < Cv + 2 * bH; ++k) {
                for (int32_t e = eo; e < eo + band; ++e) {
                    // Mixes left and right patches first, then fades the result into the row
                    // above, so the output still holds the upper patch's sample when it is read.
                    // At the right edge the weight is 1 and the stored sample drops out.
                    T x = BlendSample<T>(Corner(k - Cv, e - eo), Val(k, e),
                                         CornerBandWeight(e - eo, g_.a, g_.bW, rightEdge), S_);
                    Corner(k - Cv, e - eo) = x;
                    if (Inside(k, e))
                        Out(k, e) = BlendCornerSample<T>(Out(k, e), x, TopBandWeight(k - Cv, g_.bH), S_);
                }
            }
            // Below the top band only the left neighbour overlaps, so rows are handled as in the
            // first row of patches.
            for (int32_t y = Cv + 2 * bH; y < hp; ++y) {
                for (int32_t e = eo; e < eo + band; ++e) {
                    if (Inside(y, e))
                        Out(y, e) = BlendSample<T>(Out(y, e), Val(y, e),
                                                   LeftBandWeight(e - eo, g_.a, g_.bW, quant_), S_);
                }
                for (int32_t e = eo + band; e < rowEnd; ++e) {
                    if (Inside(y, e))
                        Out(y, e) = ConvSample<T>(Val(y, e), S_);
                }
            }
            for (int32_t k = Cv; bH >= 1 && k < Cv + 2 * bH; ++k) {
                // No patch follows to finish the corner, so the vertical fade runs on to rowEnd
                // and nothing is stored.
                if (quant_ && rightEdge) {
                    for (int32_t e = eo + band; e < rowEnd; ++e) {
                        if (Inside(k, e))
                            Out(k, e) =
                                BlendSample<T>(Out(k, e), Val(k, e), TopBandWeight(k - Cv, g_.bH), S_);
                    }
                    continue;
                }
                for (int32_t e = eo + band; e < cornerStart; ++e) {
                    if (Inside(k, e))
                        Out(k, e) = BlendSample<T>(Out(k, e), Val(k, e), TopBandWeight(k - Cv, g_.bH), S_);
                }
                for (int32_t e = cornerStart; e < a * t; ++e) {
                    Corner(k - Cv, e - cornerStart) = ConvSample<T>(Val(k, e), S_);
                }
            }
        }
    }

  private:
    // Whether patch row y, element e lands inside the output image. Patches whose start was
    // clamped to less than half the overlap from the edge, and fractional ratios, would put
    // a few samples outside it; those are not written.
    bool Inside(int32_t y, int32_t e) const {
        const int32_t row = g_.T - g_.bH + y;
        // Checked against the image width rather than the pitch, so that a sample cannot land in
        // the row padding or wrap into a neighbouring row.
        const int32_t element = g_.a * (g_.L - g_.bW) + e;
        return row >= 0 && row < g_.H && element >= 0 && element < g_.a * g_.W;
    }
    // Patch row y, element e (patch coordinates) and where it lands in the output.
    float Val(int32_t y, int32_t e) const { return src_[static_cast<ptrdiff_t>(y) * g_.a * g_.t + e]; }
    // Valid only where Inside holds, as the index may otherwise be negative. The pitch counts
    // pixels, hence the factor a.
    T& Out(int32_t y, int32_t e) {
        ptrdiff_t row = static_cast<ptrdiff_t>(g_.T - g_.bH + y);
        return dst_[row * g_.a * g_.pitch + g_.a * (g_.L - g_.bW) + e];
    }
    T& Corner(int32_t k, int32_t e) { return corner_[static_cast<ptrdiff_t>(k) * 2 * g_.bH * g_.a + e]; }

    const float* src_;
    T* dst_;
    // Belongs to the caller and must outlive this object: it carries the corner samples from patch
    // to patch.
    T* corner_;
    PatchGeometry g_;
    bool quant_;
    float S_;
};

}  // namespace

// Results are truncated, not rounded: a network value of 0.5 becomes 127 here and 8191 in the
// 16-bit form.
void FillRGBROInew1_C(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g) {
    RefWriter<uint8_t>(src, dst, corner, g, false, kFullScaleU8).Run();
}

void FillRGBROInew1_C(const float* src, uint16_t* dst, uint16_t* corner, const PatchGeometry& g) {
    RefWriter<uint16_t>(src, dst, corner, g, false, kFullScaleU16).Run();
}

// Takes values already de-quantised to float; the flag brings in the A and Cv shifts, the steeper
// left weight and the right-edge fade.
void FillRGBROIQuantnew_C(const float* src, uint8_t* dst, uint8_t* corner, const PatchGeometry& g) {
    RefWriter<uint8_t>(src, dst, corner, g, true, kFullScaleU8).Run();
}

}  // namespace PLQ
