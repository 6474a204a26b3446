#include "Metrics.h"

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace varelo_tool {

namespace {

constexpr int kWindow = 11;
constexpr double kSigma = 1.5;

// Double precision: the variances below are differences of large window means
// (E[x^2] - E[x]^2), which single precision would blur by about 1e-4 in SSIM.
cv::Mat LumaMat(const RgbImage& image) {
    cv::Mat luma(static_cast<int>(image.height), static_cast<int>(image.width), CV_64F);
    const uint8_t* p = image.pixels.data();
    double* y = luma.ptr<double>();
    for (size_t i = 0, n = luma.total(); i < n; ++i, p += 3) {
        y[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    return luma;
}

double Psnr(const cv::Mat& x, const cv::Mat& y) {
    const double mse = x.total() == 0 ? 0 : cv::norm(x, y, cv::NORM_L2SQR) / static_cast<double>(x.total());
    if (mse == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The Gaussian-weighted mean around every position where the whole window fits: only those
// count, so the border mode never reaches the result.
cv::Mat WindowMean(const cv::Mat& m) {
    cv::Mat out;
    cv::GaussianBlur(m, out, cv::Size(kWindow, kWindow), kSigma, kSigma, cv::BORDER_REFLECT);
    const int r = kWindow / 2;
    return out(cv::Rect(r, r, m.cols - 2 * r, m.rows - 2 * r));
}

double Ssim(const cv::Mat& x, const cv::Mat& y) {
    if (x.cols < kWindow || x.rows < kWindow) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    const cv::Mat mx = WindowMean(x), my = WindowMean(y);
    const cv::Mat mxx = mx.mul(mx), myy = my.mul(my), mxy = mx.mul(my);
    const cv::Mat sxx = WindowMean(x.mul(x)) - mxx;
    const cv::Mat syy = WindowMean(y.mul(y)) - myy;
    const cv::Mat sxy = WindowMean(x.mul(y)) - mxy;
    cv::Mat num = (2 * mxy + c1).mul(2 * sxy + c2);
    cv::Mat den = (mxx + myy + c1).mul(sxx + syy + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    return cv::mean(map)[0];
}

}  // namespace

double LumaPsnr(const RgbImage& image, const RgbImage& reference) {
    return Psnr(LumaMat(image), LumaMat(reference));
}

double LumaSsim(const RgbImage& image, const RgbImage& reference) {
    return Ssim(LumaMat(image), LumaMat(reference));
}

Quality MeasureQuality(const RgbImage& image, const RgbImage& reference) {
    const cv::Mat x = LumaMat(image), y = LumaMat(reference);
    return Quality{Psnr(x, y), Ssim(x, y)};
}

}  // namespace varelo_tool
