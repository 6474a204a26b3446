// Colour conversions between NV12 and packed 8-bit RGB. Each work item converts one 2 x 2
// block of pixels: the global size is (width / 2, height / 2), or that rounded up to whole
// work groups, the items beyond the image returning at once. Packed RGB rows hold exactly
// 3 * width bytes; NV12 rows are `stride` bytes apart in both planes.

// YUV to RGB in fixed point with 10 fractional bits, the same arithmetic as the CPU path.
// A negative sum is clamped before the shift, so the result does not depend on how the
// device shifts negative numbers.
inline uchar ClampShift10(int v) { return (uchar)(v < 0 ? 0 : min(v >> 10, 255)); }

inline void StoreRgb(__global uchar* dst, int luma, int u, int v) {
    int y = luma * 1024;
    dst[0] = ClampShift10(y + 1434 * v);
    dst[1] = ClampShift10(y - 348 * u - 727 * v);
    dst[2] = ClampShift10(y + 1813 * u);
}

// src: NV12 (luma rows `stride` bytes apart, the interleaved UV plane `uvOffset` bytes after
// the luma start); dst: packed RGB.
__kernel void clYUVtoRGB(__global const uchar* src, __global uchar* dst, int width, int height, int stride,
                         int uvOffset) {
    int bx = get_global_id(0);
    int by = get_global_id(1);
    if (bx >= width / 2 || by >= height / 2) {
        return;
    }
    int x = bx * 2;
    int y = by * 2;
    __global const uchar* uv = src + uvOffset + by * stride + x;
    int u = (int)uv[0] - 128;
    int v = (int)uv[1] - 128;
    for (int row = 0; row < 2; ++row) {
        __global const uchar* luma = src + (y + row) * stride + x;
        __global uchar* out = dst + ((y + row) * width + x) * 3;
        StoreRgb(out, luma[0], u, v);
        StoreRgb(out + 3, luma[1], u, v);
    }
}

inline uchar ClampByte(int v) { return (uchar)clamp(v, 0, 255); }

// src: packed RGB; dst: NV12 with rows `stride` bytes apart, the UV plane height * stride
// bytes after the luma start. Full-range BT.601 in fixed point (8 fractional bits, rounded);
// the block's chroma is taken from the mean of its four pixels.
__kernel void clRgbToNv12_stridewidth(__global const uchar* src, __global uchar* dst, int width, int height,
                                      int stride) {
    int bx = get_global_id(0);
    int by = get_global_id(1);
    if (bx >= width / 2 || by >= height / 2) {
        return;
    }
    int x = bx * 2;
    int y = by * 2;
    int sumR = 0;
    int sumG = 0;
    int sumB = 0;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
            __global const uchar* p = src + ((y + row) * width + x + col) * 3;
            int r = p[0];
            int g = p[1];
            int b = p[2];
            sumR += r;
            sumG += g;
            sumB += b;
            dst[(y + row) * stride + x + col] = ClampByte((77 * r + 150 * g + 29 * b + 128) >> 8);
        }
    }
    // Sums of four pixels: the mean's factor 4 goes into the shift. The offset 128 << 10 is
    // added before shifting, which keeps every sum positive.
    int u = (-43 * sumR - 85 * sumG + 128 * sumB + (128 << 10) + 512) >> 10;
    int v = (128 * sumR - 107 * sumG - 21 * sumB + (128 << 10) + 512) >> 10;
    __global uchar* uv = dst + height * stride + by * stride + x;
    uv[0] = ClampByte(u);
    uv[1] = ClampByte(v);
}
