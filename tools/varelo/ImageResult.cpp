/*
 * Averages the quality figures of a batch, each of the four with its own count, so an image whose
 * PSNR is infinite still contributes its SSIM.
 */
#include "ImageResult.h"

#include <cmath>
#include <limits>

namespace varelo_tool {

namespace {

class Mean {
  public:
    void Add(double v) {
        if (std::isfinite(v)) {
            sum_ += v;
            ++count_;
        }
    }
    double Value() const { return count_ > 0 ? sum_ / count_ : std::numeric_limits<double>::quiet_NaN(); }

  private:
    double sum_ = 0;
    int count_ = 0;
};

}  // namespace

QualityMeans MeanQuality(const std::vector<ImageResult>& results) {
    Mean psnr, ssim, basePsnr, baseSsim;
    QualityMeans means;
    for (const ImageResult& r : results) {
        if (!r.haveQuality) {
            continue;
        }
        // Counts the image even when none of its figures is finite, so measured can exceed the
        // number of values behind a mean.
        ++means.measured;
        psnr.Add(r.quality.psnr);
        ssim.Add(r.quality.ssim);
        basePsnr.Add(r.baseline.psnr);
        baseSsim.Add(r.baseline.ssim);
    }
    means.output = Quality{psnr.Value(), ssim.Value()};
    means.baseline = Quality{basePsnr.Value(), baseSsim.Value()};
    return means;
}

}  // namespace varelo_tool
