/*
 * Resizes packed RGB images with OpenCV; the two public functions differ only in the interpolation
 * they hand to one shared helper.
 */
#include "ImageScale.h"

#include <opencv2/imgproc.hpp>

namespace varelo_tool {

namespace {

RgbImage Scale(const RgbImage& image, uint32_t width, uint32_t height, int interpolation) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 3);
    // Wraps the pixels without copying them; the cast only satisfies Mat's constructor, as src is
    // just read.
    const cv::Mat src(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                      const_cast<uint8_t*>(image.pixels.data()));
    cv::Mat dst(static_cast<int>(height), static_cast<int>(width), CV_8UC3, out.pixels.data());
    // dst already has the requested size and type, so resize writes straight into out.pixels.
    cv::resize(src, dst, dst.size(), 0, 0, interpolation);
    return out;
}

}  // namespace

RgbImage ScaleNearest(const RgbImage& image, uint32_t width, uint32_t height) {
    return Scale(image, width, height, cv::INTER_NEAREST);
}

RgbImage ScaleBicubic(const RgbImage& image, uint32_t width, uint32_t height) {
    return Scale(image, width, height, cv::INTER_CUBIC);
}

}  // namespace varelo_tool
