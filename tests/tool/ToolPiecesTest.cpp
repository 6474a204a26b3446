// The tool's own conversions and parsers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ColorConvert.h"
#include "FrameStats.h"
#include "Options.h"
#include "ResultNames.h"

using namespace varelo_tool;

namespace {

struct Yuv {
    int y, u, v;
};

// One solid 2 x 2 colour into a 4:2:0 frame; returns its Y, U and V as laid out.
Yuv Convert(uint8_t r, uint8_t g, uint8_t b, bool nv21) {
    // Four identical RGB pixels, stored without row padding, make the 2 x 2 block that shares one
    // chroma sample pair.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 4; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    // Six bytes hold four luma samples followed by a single chroma pair at indexes 4 and 5.
    std::vector<uint8_t> frame(6, 0xEE);
    RgbToNv(rgb.data(), 2, 2, frame.data(), 2, nv21);
    // Equal luma in all four pixels lets frame[0] stand for the whole frame in the returned value.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(frame[i], frame[0]);
    }
    // NV12 stores U before V and NV21 stores V before U, so the two indexes swap and callers can
    // expect the same Yuv for both formats.
    return nv21 ? Yuv{frame[0], frame[5], frame[4]} : Yuv{frame[0], frame[4], frame[5]};
}

}  // namespace

// BT.601 full range, with each format's chroma order.
TEST(ToolColor, KnownColoursInBothChromaOrders) {
    // Red shows the arithmetic: Y = 0.299 * 255 = 76.2, stored as 76; U comes to about 85; V = 128
    // + 127.5 = 255.5, which has to be held at 255. Blue reaches the same limit in U.
    struct Case {
        uint8_t r, g, b;
        Yuv expected;
    } cases[] = {
        {255, 255, 255, {255, 128, 128}}, {0, 0, 0, {0, 128, 128}},    {255, 0, 0, {76, 85, 255}},
        {0, 255, 0, {150, 44, 21}},       {0, 0, 255, {29, 255, 107}}, {128, 128, 128, {128, 128, 128}},
    };
    for (const Case& c : cases) {
        for (bool nv21 : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << int(c.r) << "," << int(c.g) << "," << int(c.b) << " nv21 " << nv21);
            Yuv got = Convert(c.r, c.g, c.b, nv21);
            EXPECT_EQ(got.y, c.expected.y);
            EXPECT_EQ(got.u, c.expected.u);
            EXPECT_EQ(got.v, c.expected.v);
        }
    }
}

// Random colours that are constant over each 2 x 2 block survive the round trip within the
// rounding of 8-bit YUV; a stride wider than the frame is honoured and left alone.
TEST(ToolColor, RoundTripWithStride) {
    // Each row carries 14 samples and 6 bytes of padding, so code that confuses width with stride
    // reads or writes the wrong place.
    const uint32_t w = 14, h = 6, stride = 20;
    // The fixed seed gives the same colours on every run, which keeps a failure repeatable.
    std::mt19937 rng(7);
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t y = 0; y < h; y += 2) {
        for (uint32_t x = 0; x < w; x += 2) {
            uint8_t c[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            for (uint32_t dy = 0; dy < 2; ++dy) {
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    for (int k = 0; k < 3; ++k) {
                        // All four pixels of a block get one colour, so sharing chroma among them
                        // loses nothing and only rounding error is left to measure.
                        rgb[((y + dy) * w + x + dx) * 3 + k] = c[k];
                    }
                }
            }
        }
    }
    for (bool nv21 : {false, true}) {
        // Six luma rows and three chroma rows of 20 bytes make 180. The 0xEE fill marks the bytes
        // that the conversion must leave untouched.
        std::vector<uint8_t> frame(stride * h * 3 / 2, 0xEE);
        RgbToNv(rgb.data(), w, h, frame.data(), stride, nv21);
        // Nine rows are checked, so the padding of the interleaved chroma rows is covered as well
        // as that of the luma rows.
        for (uint32_t row = 0; row < h * 3 / 2; ++row) {
            for (uint32_t x = w; x < stride; ++x) {
                ASSERT_EQ(frame[row * stride + x], 0xEE) << "padding written at row " << row;
            }
        }
        std::vector<uint8_t> back(rgb.size());
        // The stride applies to the YUV frame only; the RGB result is packed, which is why it can
        // be compared index by index with the source.
        NvToRgb(frame.data(), w, h, stride, nv21, back.data());
        int worst = 0;
        for (size_t i = 0; i < rgb.size(); ++i) {
            worst = std::max(worst, std::abs(int(back[i]) - int(rgb[i])));
        }
        // Saturated colours lose a little more where a channel clips.
        EXPECT_LE(worst, 4) << "nv21 " << nv21;
    }
}

// Full scale is 16383, so a sample v becomes v * 16383 / 255 rounded to nearest: 128 gives 8223.5,
// stored as 8224, and 254 gives 16318.75, stored as 16319.
TEST(ToolColor, SixteenBitFramesUseFourteenBitSamples) {
    const uint8_t in[6] = {0, 1, 128, 254, 255, 17};
    uint16_t wide[6];
    Rgb8ToRgb16(in, 2, 1, wide, 2);
    // The frame holds each pixel as B, G, R.
    EXPECT_EQ(wide[0], 8224);
    // The first pixel's red, 0, lands in the third slot; the second pixel then starts with its
    // blue, 17, as 1092.
    EXPECT_EQ(wide[2], 0);
    EXPECT_EQ(wide[3], 1092);
    EXPECT_EQ(wide[4], 16383);
    EXPECT_EQ(wide[5], 16319);
    uint8_t back[6];
    Rgb16ToRgb8(wide, 2, 1, 2, back);
    // One 8-bit step spans about 64 wide steps, so rounding cannot push a sample to a neighbouring
    // value and the way back must be exact.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(back[i], in[i]);
    }
    // A network may return more than full scale: it saturates instead of wrapping.
    const uint16_t over[3] = {16384, 40000, 65535};
    // Scaled down, 40000 would be about 622, which wraps to 110 if it is cut to a byte without a
    // limit.
    Rgb16ToRgb8(over, 1, 1, 1, back);
    EXPECT_EQ(back[0], 255);
    EXPECT_EQ(back[1], 255);
    EXPECT_EQ(back[2], 255);
}

TEST(ToolOptions, SizeText) {
    // The rejected rows cover an upper-case separator, a missing or zero side, a sign, an inner
    // space, trailing text and a side that is too large. The sign matters because the C library's
    // unsigned parsers accept "-2" and wrap it.
    struct Case {
        const char* text;
        bool ok;
        uint32_t w, h;
    } cases[] = {
        {"640x480", true, 640, 480}, {"1x1", true, 1, 1},         {"640X480", false, 0, 0},
        {"640x", false, 0, 0},       {"x480", false, 0, 0},       {"0x480", false, 0, 0},
        {"640x0", false, 0, 0},      {"-2x4", false, 0, 0},       {"64 0x480", false, 0, 0},
        {"640x480x3", false, 0, 0},  {"99999999x2", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        EXPECT_EQ(ParseSize(c.text, w, h), c.ok) << c.text;
        // Width and height are compared only after success; what a failed parse leaves in them is
        // not fixed by this test.
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
        }
    }
}

// The extension must belong to the last path component, so "dir.nv12/frame" is refused. In the
// rows that fail, the format is only a filler.
TEST(ToolOptions, RawFormatFromExtension) {
    struct Case {
        const char* path;
        bool ok;
        FrameFormat format;
    } cases[] = {
        {"a/frame.nv12", true, FrameFormat::kNv12}, {"frame.nv21", true, FrameFormat::kNv21},
        {"f.rgb16", true, FrameFormat::kRgb16},     {"f.rgb", false, FrameFormat::kRgb8},
        {"frame.yuv", false, FrameFormat::kNv12},   {"dir.nv12/frame", false, FrameFormat::kNv12},
    };
    for (const Case& c : cases) {
        // Starting from kNv12 means the nv21 and rgb16 rows are the ones that show the output is
        // really written.
        FrameFormat f = FrameFormat::kNv12;
        EXPECT_EQ(FormatFromExtension(c.path, f), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(f, c.format) << c.path;
        }
    }
}

TEST(ToolStats, MedianMinMax) {
    // The samples are given out of order, so the median must come from their sorted order 1, 3, 5.
    TimeSummary odd = Summarize({5, 1, 3});
    EXPECT_DOUBLE_EQ(odd.median, 3);
    EXPECT_DOUBLE_EQ(odd.min, 1);
    EXPECT_DOUBLE_EQ(odd.max, 5);
    // With an even count the median is the mean of the middle two: 1, 3, 4, 10 gives (3 + 4) / 2.
    EXPECT_DOUBLE_EQ(Summarize({4, 1, 3, 10}).median, 3.5);
    // No samples must give 0 rather than a read from an empty list.
    EXPECT_DOUBLE_EQ(Summarize({}).median, 0);
}

// The tool names the two codes the library itself prints as unknown.
TEST(ToolResultNames, Describe) {
    EXPECT_EQ(DescribeResult(0x80000010u), "0x80000010 (RC_NpuFailed)");
    EXPECT_EQ(DescribeResult(0x8000000Fu), "0x8000000F (RC_AllocFailed)");
    EXPECT_EQ(DescribeResult(0x8000000Eu), "0x8000000E (RC_InitFailed)");
    // A code without a name still shows its full value, in eight upper-case hex digits.
    EXPECT_EQ(DescribeResult(0x8000000Bu), "0x8000000B (unknown)");
}
