// Mirror padding: an image copied into the middle of a larger buffer, its border filled by
// reflecting the image at its edges with the edge row or column repeated (a row a b c d
// gets the left border b a and the right border d c).
//
// The padded image has height + overrideH rows of width + overrideW pixels, packed. Image
// pixel (x, y) lands at (x + borderW, y + borderH); the left and top borders are borderW
// and borderH wide, the right and bottom ones take the rest of overrideW and overrideH
// (so an odd override fills its last column or row too).
//
// Every border must fit in the image it reflects (0 <= borderW <= width,
// 0 <= overrideW - borderW <= width, likewise for the rows); other geometry is refused
// with RC_InvalidArgument and a log line, null pointers with RC_NullPointer. A failed copy
// gives RC_Error. Source and destination must not overlap.
#pragma once

#include <cstdint>

namespace PLQ {

// Packed pixels of three interleaved 8-bit samples, source rows width × 3 samples apart.
// Logs under the module tag CRgbSRAlgo.
int32_t MirrorPadding(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t borderW,
                      int32_t borderH, int32_t overrideW, int32_t overrideH);

// The same with 16-bit samples.
int32_t MirrorPadding(uint16_t* dst, const uint16_t* src, int32_t width, int32_t height, int32_t borderW,
                      int32_t borderH, int32_t overrideW, int32_t overrideH);

// One 8-bit plane whose source rows are srcStride samples apart (srcStride >= width;
// samples beyond width are never read). pixelBytes must be 1. Logs under CTextSRAlgo.
int32_t MirrorPaddingY(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t srcStride,
                       int32_t borderW, int32_t borderH, int32_t overrideW, int32_t overrideH,
                       int32_t pixelBytes);

}  // namespace PLQ
