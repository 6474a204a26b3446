// Image quality figures on luma: PSNR and SSIM of an image against a reference of the same
// size. Luma is BT.601, Y = 0.299 R + 0.587 G + 0.114 B, kept unrounded on the 0..255 scale.
#pragma once

#include "ImageFile.h"

namespace varelo_tool {

struct Quality {
    double psnr = 0;  // dB; +infinity for identical images
    double ssim = 0;  // mean SSIM; NaN when the image is smaller than the 11 x 11 window
};

// 10 log10(255^2 / MSE) over the luma planes.
double LumaPsnr(const RgbImage& image, const RgbImage& reference);

// The standard SSIM (Wang et al. 2004): Gaussian window 11 x 11 with sigma 1.5, K1 = 0.01,
// K2 = 0.03, L = 255, averaged over every position where the whole window fits.
double LumaSsim(const RgbImage& image, const RgbImage& reference);

// Both; the images must have the same size.
Quality MeasureQuality(const RgbImage& image, const RgbImage& reference);

}  // namespace varelo_tool
