// The CPU frame conversions: known colours, every pixel of random frames against the
// fixed-point formulas written out in the test, row pitches longer than the width, the
// parameters that are refused, and the 16-bit channel swap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ColorTestUtil.h"
#include "LogCapture.h"
#include "color/ColorConvert.h"
#include "util/ResultCode.h"

namespace PLQ {
namespace {

// Checks the CPU conversions between NV12 or NV21 frames and packed RGB, and the 16-bit channel
// swap. The random-frame tests convert a generated frame and then work out each sample again from
// the formula, one pixel at a time. Output buffers start out filled with a marker value, so a
// write into a row gap or behind the frame shows up as a changed byte. A YUV frame is `height`
// luma rows of `step` bytes followed by half as many rows of chroma pairs, hence the size `step *
// height * 3 / 2`.
constexpr uint8_t kUnwritten = 0x5C;
// Spare bytes behind each output frame. A short overrun lands in memory the vector owns and is
// reported by the checks.
constexpr size_t kGuard = 64;

const char* C(const std::vector<uint8_t>& v) {
    return reinterpret_cast<const char*>(v.data());
}
char* C(std::vector<uint8_t>& v) {
    return reinterpret_cast<char*>(v.data());
}

// One YUV triple and the RGB values expected from it after clamping to 0..255.
struct KnownColour {
    int y, u, v;
    int r, g, b;
};

TEST(NVToRGB, KnownColours) {
    // The last case pins the rounding. V is 1 below neutral, so R is 16 - 1434 / 1024 = 14.6 and
    // must come out as 14, and G is 16 + 727 / 1024 = 16.7 and must come out as 16: results are
    // floored, not rounded to nearest.
    const KnownColour cases[] = {
        {0, 128, 128, 0, 0, 0},        {255, 128, 128, 255, 255, 255},
        {128, 255, 128, 128, 84, 255},  // B = 352 before clamping
        {0, 0, 0, 0, 134, 0},           // R = -180 and B = -227 before clamping
        {16, 128, 127, 14, 16, 16},     // V one below neutral
    };
    for (const KnownColour& c : cases) {
        // A 2 x 2 frame: four equal luma bytes and one pair, in either order.
        std::vector<uint8_t> nv12 = {uint8_t(c.y), uint8_t(c.y), uint8_t(c.y),
                                     uint8_t(c.y), uint8_t(c.u), uint8_t(c.v)};
        std::vector<uint8_t> nv21 = nv12;
        // Bytes 4 and 5 are the frame's only chroma pair. Exchanging them turns U, V into the V, U
        // order of NV21, so both calls must give the same picture.
        std::swap(nv21[4], nv21[5]);
        std::vector<uint8_t> a(12), b(12);
        ASSERT_EQ(0, ConvertNV12ToRGB(C(nv12), C(a), 2, 2, 2));
        ASSERT_EQ(0, ConvertNV21ToRGB(C(nv21), C(b), 2, 2, 2));
        const std::vector<uint8_t> expected = {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.r),
                                               uint8_t(c.g), uint8_t(c.b), uint8_t(c.r), uint8_t(c.g),
                                               uint8_t(c.b), uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)};
        EXPECT_EQ(expected, a) << "YUV " << c.y << " " << c.u << " " << c.v;
        EXPECT_EQ(expected, b) << "YUV " << c.y << " " << c.u << " " << c.v;
    }
}

// Every pixel of random frames, for widths through the vector blocks and their tails and
// for row pitches longer than the width; nothing is written beyond 3 × width × height.
TEST(NVToRGB, RandomFramesFollowTheFormula) {
    for (int width : {2, 6, 8, 10, 16, 18, 30, 34, 66, 130}) {
        for (int pad : {0, 6}) {
            const int height = 6, step = width + pad;
            // With width 10 and padding 6 the step is 16, so the frame has 96 luma bytes and 48
            // chroma bytes.
            const auto frame = vtest::RandomBytes<uint8_t>(static_cast<size_t>(step) * height * 3 / 2, width);
            for (bool nv21 : {false, true}) {
                std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3 + kGuard, kUnwritten);
                const int ret = nv21 ? ConvertNV21ToRGB(C(frame), C(rgb), width, height, step)
                                     : ConvertNV12ToRGB(C(frame), C(rgb), width, height, step);
                ASSERT_EQ(0, ret);
                const uint8_t* uvPlane = frame.data() + step * height;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // Two rows share a chroma row and two columns share a pair: the pixel at x
                        // 5, y 3 uses chroma row 1, bytes 4 and 5.
                        const uint8_t* pair = uvPlane + (y / 2) * step + (x & ~1);
                        uint8_t e[3];
                        // U is passed before V, so for NV21, which stores V first, the two indexes
                        // are exchanged.
                        vtest::ExpectedRgb(frame[y * step + x], pair[nv21 ? 1 : 0], pair[nv21 ? 0 : 1], e);
                        // RGB rows are packed, so this index uses `width` where the YUV planes use
                        // `step`.
                        const uint8_t* got = rgb.data() + (y * width + x) * 3;
                        ASSERT_TRUE(got[0] == e[0] && got[1] == e[1] && got[2] == e[2])
                            << "width " << width << " step " << step << " nv21 " << nv21 << " pixel " << x
                            << "," << y;
                    }
                }
                for (size_t i = rgb.size() - kGuard; i < rgb.size(); ++i) {
                    ASSERT_EQ(kUnwritten, rgb[i]) << "written past the RGB frame";
                }
            }
        }
    }
}

// RGB back to YUV: every sample against the formulas, the bytes beyond `width` of each row
// left alone, and the way there and back close to where it started for in-gamut colours.
TEST(RGBToNV, RandomFramesFollowTheFormula) {
    for (int width : {2, 10, 16, 34, 66}) {
        const int height = 4, step = width + 4;
        const auto rgb = vtest::RandomBytes<uint8_t>(static_cast<size_t>(width) * height * 3, width);
        for (bool nv21 : {false, true}) {
            std::vector<uint8_t> frame(static_cast<size_t>(step) * height * 3 / 2 + kGuard, kUnwritten);
            const int ret = nv21 ? ConvertRGBToNV21(C(rgb), C(frame), width, height, step)
                                 : ConvertRGBToNV12(C(rgb), C(frame), width, height, step);
            ASSERT_EQ(0, ret);
            auto px = [&](int x, int y) { return rgb.data() + (y * width + x) * 3; };
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < step; ++x) {
                    // In the row gap the pixel is not used, but the pointer is still formed.
                    // Holding x at the last column keeps it inside the RGB data, even on the last
                    // row.
                    const uint8_t* p = px(std::min(x, width - 1), y);
                    // The weights 77, 150 and 29 add up to 256, so the shift by 8 divides by their
                    // sum, and the 128 rounds to nearest. White gives (65280 + 128) >> 8 = 255.
                    const int luma = x < width
                                         ? vtest::ClampByte((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8)
                                         : kUnwritten;
                    ASSERT_EQ(luma, frame[y * step + x]) << "luma " << x << "," << y;
                }
            }
            for (int by = 0; by < height / 2; ++by) {
                for (int bx = 0; bx < width / 2; ++bx) {
                    int s[3] = {0, 0, 0};
                    for (int k = 0; k < 4; ++k) {
                        for (int c = 0; c < 3; ++c) {
                            // `k` walks the 2 x 2 block: its low bit picks the column and `k / 2`
                            // the row. The four samples are summed, not averaged, so no precision
                            // is lost before the final shift.
                            s[c] += px(2 * bx + k % 2, 2 * by + k / 2)[c];
                        }
                    }
                    // The sums cover four pixels, so the shift is 10, for 4 × 256. The constant
                    // 131584 is 128 × 1024 for the chroma centre plus 512 for rounding. Results
                    // run from 1 to 256, so only the top end needs the clamp.
                    const int u = vtest::ClampByte((-43 * s[0] - 85 * s[1] + 128 * s[2] + 131584) >> 10);
                    const int v = vtest::ClampByte((128 * s[0] - 107 * s[1] - 21 * s[2] + 131584) >> 10);
                    const uint8_t* pair = frame.data() + step * height + by * step + 2 * bx;
                    // NV21 stores V in the first byte of the pair, NV12 stores U.
                    ASSERT_EQ(nv21 ? v : u, pair[0]) << "block " << bx << "," << by;
                    ASSERT_EQ(nv21 ? u : v, pair[1]) << "block " << bx << "," << by;
                }
                // Chroma rows have the same gap as luma rows, and it must stay untouched as well.
                for (int x = width; x < step; ++x) {
                    ASSERT_EQ(kUnwritten, frame[step * height + by * step + x]);
                }
            }
            for (size_t i = frame.size() - kGuard; i < frame.size(); ++i) {
                ASSERT_EQ(kUnwritten, frame[i]) << "written past the YUV frame";
            }
        }
    }
    // Pure blue puts U at its clamp (258 before clamping).
    const std::vector<uint8_t> blue = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255};
    std::vector<uint8_t> frame(6);
    ASSERT_EQ(0, ConvertRGBToNV12(C(blue), C(frame), 2, 2, 2));
    // The first four bytes are luma, so byte 4 is U. Its blue sum is 4 × 255 = 1020, which gives
    // (128 × 1020 + 131584) >> 10 = 256, clamped to 255.
    EXPECT_EQ(255, frame[4]);
}

// Colours outside the RGB range would be clamped on the way in and could not come back, so the
// source frame has to be in gamut. What remains is the rounding of the two conversions, for which
// two levels are allowed.
TEST(RGBToNV, RoundTripKeepsInGamutColours) {
    const int width = 34, height = 8, step = 40;
    const std::vector<uint8_t> frame = vtest::InGamutNV12(width, height, step, 5);
    // Both passes read the same bytes, so the NV21 pass sees U and V exchanged.
    for (bool nv21 : {false, true}) {
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        std::vector<uint8_t> back(frame.size(), 0);
        if (nv21) {
            ASSERT_EQ(0, ConvertNV21ToRGB(C(frame), C(rgb), width, height, step));
            ASSERT_EQ(0, ConvertRGBToNV21(C(rgb), C(back), width, height, step));
        } else {
            ASSERT_EQ(0, ConvertNV12ToRGB(C(frame), C(rgb), width, height, step));
            ASSERT_EQ(0, ConvertRGBToNV12(C(rgb), C(back), width, height, step));
        }
        for (size_t i = 0; i < frame.size(); ++i) {
            // Both planes have rows of `step` bytes, so one modulus finds the column in either.
            // Gap bytes are skipped: the conversion leaves them at 0 in `back`, whatever the
            // source holds there.
            if (static_cast<int>(i % step) < width) {
                ASSERT_LE(std::abs(frame[i] - back[i]), 2) << "byte " << i;
            }
        }
    }
}

// One call with its expected return value and log text. A null `line` means that the call must log
// nothing.
struct BadCall {
    const char* what;
    bool nullIn, nullOut;
    int width, height, step;
    int result;
    const char* line;  // part of the E line "<function>() Invalid param: ...", null: none
};

// The same checks in all four frame conversions; nothing is written on refusal.
TEST(FrameConversions, ParameterChecks) {
    // The rows start from a valid call of width 8, height 4 and step 8 and change one thing each.
    // Height 0 is the exception to refusal: it counts as an empty frame and returns 0. The text
    // (nil) is how glibc prints a null pointer.
    const BadCall cases[] = {
        {"odd width", false, false, 7, 4, 8, -1, "height(4) width(7)"},
        {"odd height", false, false, 8, 5, 8, -1, "height(5) width(8)"},
        {"null input", true, false, 8, 4, 8, -1, "inFrame((nil)), outFrame("},
        {"null output", false, true, 8, 4, 8, -1, "outFrame((nil)), height(4) width(8)"},
        {"step below width", false, false, 8, 4, 6, -1, "step(6) is shorter than width(8)"},
        {"height 0", false, false, 8, 0, 8, 0, nullptr},
    };
    using Fn = int (*)(const char*, char*, int, int, int);
    // The name travels with the pointer because each function must put its own name in the log
    // line.
    const std::pair<const char*, Fn> fns[] = {{"ConvertNV12ToRGB", ConvertNV12ToRGB},
                                              {"ConvertNV21ToRGB", ConvertNV21ToRGB},
                                              {"ConvertRGBToNV12", ConvertRGBToNV12},
                                              {"ConvertRGBToNV21", ConvertRGBToNV21}};
    for (const BadCall& c : cases) {
        for (const auto& fn : fns) {
            SCOPED_TRACE(std::string(c.what) + " " + fn.first);
            // The largest output these cases describe is an 8 x 5 RGB frame of 120 bytes, so a
            // call that went ahead by mistake would write inside `out` and be noticed.
            std::vector<uint8_t> in(64, 1), out(256, kUnwritten);
            // A fresh capture for each call keeps the line count below to that call alone.
            vtest::LogCapture cap;
            EXPECT_EQ(c.result, fn.second(c.nullIn ? nullptr : C(in), c.nullOut ? nullptr : C(out), c.width,
                                          c.height, c.step));
            EXPECT_EQ(std::vector<uint8_t>(256, kUnwritten), out);
            if (c.line != nullptr) {
                ASSERT_EQ(1u, cap.Lines().size()) << cap.Dump();
                // Priority 6 is the error level of the Android log.
                EXPECT_EQ(6, cap.Lines()[0].priority);
                EXPECT_TRUE(cap.Has(std::string(fn.first) + "() Invalid param: ")) << cap.Dump();
                EXPECT_TRUE(cap.Has(c.line)) << cap.Dump();
            } else {
                EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
            }
        }
    }
}

TEST(ChangeBGR2RGBU16, SwapsEveryPixelOfEveryRow) {
    // Lengths through the vector width and its tails, rows packed and with gaps.
    for (uint32_t len : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
        for (int gap : {0, 5}) {
            // Here `step` counts pixels, not bytes: a row takes `step * 3` 16-bit values.
            const int count = 3, step = static_cast<int>(len) + gap;
            const auto src = vtest::RandomBytes<uint16_t>(static_cast<size_t>(step) * count * 3, len);
            std::vector<uint16_t> dst(src.size() + 8, 0x5C5C);
            // The destination is the first argument, the reverse of the frame conversions.
            ASSERT_EQ(0, ChangeBGR2RGBU16(reinterpret_cast<char*>(dst.data()),
                                          reinterpret_cast<const char*>(src.data()), len, count, step));
            for (int row = 0; row < count; ++row) {
                for (int x = 0; x < step; ++x) {
                    const size_t i = (static_cast<size_t>(row) * step + x) * 3;
                    for (int c = 0; c < 3; ++c) {
                        // Channels 0 and 2 trade places and channel 1 stays, so 1, 2, 3 becomes 3,
                        // 2, 1. Pixels from `len` on belong to the row gap and keep the marker.
                        const uint16_t want = x < static_cast<int>(len) ? src[i + 2 - c] : 0x5C5C;
                        ASSERT_EQ(want, dst[i + c]) << "len " << len << " step " << step << " x " << x;
                    }
                }
            }
            // In place the rows overlap themselves: the pixels come out the same.
            std::vector<uint16_t> inPlace = src;
            ASSERT_EQ(0, ChangeBGR2RGBU16(reinterpret_cast<char*>(inPlace.data()),
                                          reinterpret_cast<const char*>(inPlace.data()), len, count, step));
            for (int row = 0; row < count; ++row) {
                const size_t i = static_cast<size_t>(row) * step * 3;
                // Only the first `len` pixels are compared, since the gap holds source values in
                // `inPlace` but the marker in `dst`.
                EXPECT_TRUE(std::equal(inPlace.begin() + i, inPlace.begin() + i + 3 * len, dst.begin() + i));
            }
        }
    }
}

TEST(ChangeBGR2RGBU16, EdgeArguments) {
    std::vector<uint16_t> src(48, 7), dst(48, 0x5C5C);
    vtest::LogCapture cap;
    // A null pointer on either side gives the same error code and one log line, so the two calls
    // together must leave two.
    EXPECT_EQ(static_cast<int>(RC_InvalidArgument),
              ChangeBGR2RGBU16(nullptr, reinterpret_cast<const char*>(src.data()), 8, 1, 8));
    EXPECT_EQ(static_cast<int>(RC_InvalidArgument),
              ChangeBGR2RGBU16(reinterpret_cast<char*>(dst.data()), nullptr, 8, 1, 8));
    EXPECT_EQ(2u, cap.Count("dstImg or srcImg is nullptr, dstImg = ", 6)) << cap.Dump();
    // No rows, or rows of no pixels, count as success. The comparison at the end covers the
    // refused calls as well: none of them may have touched `dst`.
    EXPECT_EQ(0, ChangeBGR2RGBU16(reinterpret_cast<char*>(dst.data()),
                                  reinterpret_cast<const char*>(src.data()), 8, 0, 8));
    EXPECT_EQ(0, ChangeBGR2RGBU16(reinterpret_cast<char*>(dst.data()),
                                  reinterpret_cast<const char*>(src.data()), 0, 2, 8));
    EXPECT_EQ(std::vector<uint16_t>(48, 0x5C5C), dst);
}

}  // namespace
}  // namespace PLQ
