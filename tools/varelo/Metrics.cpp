#include "Metrics.h"

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace varelo_tool {

namespace {

cv::Mat LumaMat(const RgbImage& image) {
    std::vector<double> luma = LumaOf(image);
    return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_64F, luma.data())
        .clone();
}

}  // namespace

std::vector<double> LumaOf(const RgbImage& image) {
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    std::vector<double> luma(pixels);
    const uint8_t* p = image.pixels.data();
    for (size_t i = 0; i < pixels; ++i, p += 3) {
        luma[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    return luma;
}

double LumaPsnr(const RgbImage& image, const RgbImage& reference) {
    std::vector<double> a = LumaOf(image);
    std::vector<double> b = LumaOf(reference);
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    const double mse = a.empty() ? 0 : sum / static_cast<double>(a.size());
    if (mse == 0) {
        return std::numeric_limits<double>::infinity();
    }
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double LumaSsim(const RgbImage& image, const RgbImage& reference) {
    constexpr int kWindow = 11;
    constexpr double kSigma = 1.5;
    if (image.width < static_cast<uint32_t>(kWindow) || image.height < static_cast<uint32_t>(kWindow)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    cv::Mat x = LumaMat(image);
    cv::Mat y = LumaMat(reference);
    auto blur = [&](const cv::Mat& m) {
        cv::Mat out;
        cv::GaussianBlur(m, out, cv::Size(kWindow, kWindow), kSigma, kSigma, cv::BORDER_REFLECT);
        // Only positions where the whole window lies inside the image count, so the border
        // mode above never reaches the result.
        const int r = kWindow / 2;
        return out(cv::Rect(r, r, m.cols - 2 * r, m.rows - 2 * r)).clone();
    };
    cv::Mat mx = blur(x), my = blur(y);
    cv::Mat sxx = blur(x.mul(x)) - mx.mul(mx);
    cv::Mat syy = blur(y.mul(y)) - my.mul(my);
    cv::Mat sxy = blur(x.mul(y)) - mx.mul(my);
    cv::Mat num = (2 * mx.mul(my) + c1).mul(2 * sxy + c2);
    cv::Mat den = (mx.mul(mx) + my.mul(my) + c1).mul(sxx + syy + c2);
    cv::Mat map;
    cv::divide(num, den, map);
    return cv::mean(map)[0];
}

Quality MeasureQuality(const RgbImage& image, const RgbImage& reference) {
    return Quality{LumaPsnr(image, reference), LumaSsim(image, reference)};
}

}  // namespace varelo_tool
