// The way back from packed 8-bit RGB to a 4:2:0 frame for RGB that an upscaling network made
// from an NV frame, with the mean of what the 8-bit steps on the way took restored.
//
// ConvertNV12ToRGB and ConvertNV21ToRGB floor every sample: the exact value
// (1024·Y + c) / 1024 loses its fraction ((1024·Y + c) & 1023) / 1024, a fraction that
// depends on the pixel's chroma pair only, for every sample that was not clamped. A network
// that keeps the mean colour of a region keeps that loss too. The float writer of the
// engine then truncates its output toward zero, which leaves each sample in [v, v + 1).
// ConvertRGBToNVRestored converts each RGB sample as v + half + the input fraction of the
// input pixel it came from (output pixel (x, y) from input pixel (x / scale, y / scale)),
// with half = 0.5 for truncated network output and 0 for rounded output, and rounds once,
// in fixed point (Y with 18, chroma with 20 fractional bits). With no fraction to restore
// (neutral chroma) and half 0 it gives the bytes of ConvertRGBToNV12 / ConvertRGBToNV21.
#pragma once

#include <cstdint>

namespace PLQ {

struct NVSource {
    const char* frame;  // the NV frame the network input was converted from
    int width, height, step;
    bool vFirst;  // NV21 chroma order
};

// `inFrame`: `height` rows of 3 × width RGB bytes; `outFrame`: the NV frame (rows `step`
// bytes apart, V first when `vFirst`), `width` and `height` even, a whole multiple `scale`
// of the source's size. `halfLevel`: the RGB samples were truncated (float output).
// Returns 0, or −1 after one E line for null frames, odd or mismatched sizes, or short steps.
int ConvertRGBToNVRestored(const char* inFrame, char* outFrame, int width, int height, int step, bool vFirst,
                           const NVSource& source, bool halfLevel);

}  // namespace PLQ
