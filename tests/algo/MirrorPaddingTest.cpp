// Mirror padding: the worked layouts, the vector kernels against their plain references on
// random data with odd sizes and tails, and the geometry that is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "LogCapture.h"
#include "SimdTargets.h"
#include "algo/MirrorPadding.h"
#include "algo/MirrorPaddingKernels.h"
#include "algo/MirrorPaddingRef.h"
#include "util/ResultCode.h"

namespace PLQ {
namespace {

// Marks bytes that nothing has written. The refusal test fills its sources with 1, so even a
// single copied sample would stand out against it.
constexpr uint8_t kUnwritten = 0xA5;

using vtest::ForEachTarget;

// The fixed seed gives the same data on every run, so a failure can be repeated. The cast keeps
// the low bits of each generated number.
template <typename T>
std::vector<T> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (auto& x : v) {
        x = static_cast<T>(rng());
    }
    return v;
}

// Pads a one-row-per-line plane given as text-free numbers and returns the padded rows.
std::vector<std::vector<int>> PadY(const std::vector<std::vector<uint8_t>>& rows, int32_t bW, int32_t bH,
                                   int32_t oW, int32_t oH) {
    // The width comes from the first row, so there must be at least one row and all of them must
    // have the same length.
    const int32_t w = static_cast<int32_t>(rows[0].size());
    const int32_t h = static_cast<int32_t>(rows.size());
    std::vector<uint8_t> src;
    for (const auto& r : rows) {
        src.insert(src.end(), r.begin(), r.end());
    }
    // The overrides are the total added to each dimension and the borders the part placed before
    // the image, so oW - bW columns go to the right and oH - bH rows below.
    std::vector<uint8_t> dst(static_cast<size_t>(w + oW) * (h + oH), kUnwritten);
    EXPECT_EQ(0, MirrorPaddingY(dst.data(), src.data(), w, h, w, bW, bH, oW, oH, 1));
    std::vector<std::vector<int>> out;
    for (int32_t y = 0; y < h + oH; ++y) {
        // Widened to int, so that a failed comparison prints plain numbers instead of characters.
        out.emplace_back(dst.begin() + y * (w + oW), dst.begin() + (y + 1) * (w + oW));
    }
    return out;
}

TEST(MirrorPadding, RowReflectsWithTheEdgeRepeated) {
    // Two columns go on each side. The left ones mirror 10, 20 into 20, 10 and the right ones
    // mirror 30, 40 into 40, 30, so the edge sample appears twice in a row.
    const auto out = PadY({{10, 20, 30, 40}}, 2, 0, 4, 0);
    EXPECT_EQ((std::vector<std::vector<int>>{{20, 10, 10, 20, 30, 40, 40, 30}}), out);
}

TEST(MirrorPadding, TopAndBottomBordersReflectRows) {
    // Rows A, B, C as one-pixel rows 1, 2, 3.
    EXPECT_EQ((std::vector<std::vector<int>>{{2}, {1}, {1}, {2}, {3}, {3}, {2}}),
              PadY({{1}, {2}, {3}}, 0, 2, 0, 4));
    // No top border: the two bottom rows repeat the last two image rows in reverse.
    EXPECT_EQ((std::vector<std::vector<int>>{{1}, {2}, {3}, {3}, {2}}), PadY({{1}, {2}, {3}}, 0, 0, 0, 2));
}

TEST(MirrorPadding, CornersReflectBothWays) {
    // One row and one column are added on every side. A corner takes the image's own corner
    // sample, since mirroring by one in both directions leads back to it.
    const auto out = PadY({{1, 2}, {3, 4}}, 1, 1, 2, 2);
    EXPECT_EQ((std::vector<std::vector<int>>{{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}}), out);
}

// An odd override leaves one column more on the right; it continues the reflection
// instead of staying unwritten.
TEST(MirrorPadding, OddOverrideFillsItsLastColumn) {
    // All samples differ, so each padded column shows which source column it came from.
    std::vector<uint8_t> row(24);
    for (int i = 0; i < 24; ++i) {
        row[i] = static_cast<uint8_t>(100 + i);
    }
    // 21 - 10 leaves 11 columns on the right. They start at index 10 + 24 = 34 and end at index 44
    // of a row of 45.
    const auto out = PadY({row}, 10, 0, 21, 0);
    ASSERT_EQ(45u, out[0].size());
    for (int q = 0; q < 11; ++q) {
        EXPECT_EQ(100 + 23 - q, out[0][34 + q]) << "right border column " << q;
    }
    // The eleventh column: 100 + 23 - 10 = 113, which is source column 13.
    EXPECT_EQ(100 + 13, out[0][44]);
}

TEST(MirrorPadding, SixteenBitPadsLikeEightBitSampleForSample) {
    // Neither 37 nor 21 is a multiple of 8 or 16, so the rows leave a tail after the full vector
    // steps.
    const int32_t w = 37, h = 21, bW = 16, bH = 16, oW = 32, oH = 32;
    const auto src8 = Random<uint8_t>(static_cast<size_t>(w) * h * 3, 7);
    std::vector<uint16_t> src16(src8.begin(), src8.end());
    for (auto& s : src16) {
        // 257 is 0x101, so 0x12 becomes 0x1212, and the largest sample, 255, becomes 65535 and
        // still fits. Swapped or lost bytes alone would go unseen in the first case, but a sample
        // taken from the wrong place or half written does not.
        s = static_cast<uint16_t>(s * 257);  // both bytes matter
    }
    const size_t padded = static_cast<size_t>(w + oW) * (h + oH) * 3;
    std::vector<uint8_t> dst8(padded);
    std::vector<uint16_t> dst16(padded);
    // The pointer type picks the 8-bit or the 16-bit overload. The sizes count pixels, and each
    // pixel has three samples.
    ASSERT_EQ(0, MirrorPadding(dst8.data(), src8.data(), w, h, bW, bH, oW, oH));
    ASSERT_EQ(0, MirrorPadding(dst16.data(), src16.data(), w, h, bW, bH, oW, oH));
    for (size_t i = 0; i < padded; ++i) {
        ASSERT_EQ(dst8[i] * 257, dst16[i]) << "sample " << i;
    }
}

// The source is exactly as long as the last row needs, so a sanitizer build catches any
// read past `width` on it; the bytes beyond `width` of the other rows are marked and must
// not show up in the result.
TEST(MirrorPadding, PlaneReadsRowsStrideApartAndNothingBeyondWidth) {
    const int32_t w = 33, h = 19, stride = 45, bW = 16, bH = 16, oW = 32, oH = 32;
    // 45 * 18 + 33 = 843 bytes: 18 full strides and then the image part of the last row.
    auto src = Random<uint8_t>(static_cast<size_t>(stride) * (h - 1) + w, 3);
    // The last row is left out because the buffer ends at its width, and marking a gap there would
    // write past the end.
    for (int32_t y = 0; y + 1 < h; ++y) {
        std::memset(&src[y * stride + w], 0xEE, stride - w);
    }
    std::vector<uint8_t> packed;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // A random sample that happens to be 0xEE becomes 0xED in both copies, which leaves
            // the marker in the gaps alone. The packed copy and the source then hold the same
            // image.
            packed.push_back(src[y * stride + x] == 0xEE ? 0xED : src[y * stride + x]);
            src[y * stride + x] = packed.back();
        }
    }
    std::vector<uint8_t> got(static_cast<size_t>(w + oW) * (h + oH));
    std::vector<uint8_t> want(got.size());
    ASSERT_EQ(0, MirrorPaddingY(got.data(), src.data(), w, h, stride, bW, bH, oW, oH, 1));
    // The reference gets the gapless copy with the stride equal to the width, so it cannot pick up
    // a gap byte whatever it does with strides.
    MirrorPaddingY_C(want.data(), packed.data(), w, h, w, bW, bH, oW, oH);
    EXPECT_EQ(want, got);
}

struct Geometry {
    int32_t w, h, bW, bH, oW, oH;
};

// Shows the geometry in readable form when a case fails.
void PrintTo(const Geometry& g, std::ostream* os) {
    *os << g.w << "x" << g.h << " borders " << g.bW << "," << g.bH << " overrides " << g.oW << "," << g.oH;
}

// Sizes around the vector widths (8 and 16 pixels per step) and their tails, borders of
// zero, odd overrides, borders as wide as the image.
const Geometry kGeometries[] = {
    {1, 1, 0, 0, 0, 0},    {1, 1, 1, 1, 2, 2},        {5, 3, 2, 1, 4, 3},       {7, 9, 7, 9, 14, 18},
    {8, 8, 8, 8, 16, 16},  {15, 4, 15, 2, 30, 4},     {16, 16, 16, 16, 32, 32}, {17, 5, 16, 5, 32, 10},
    {24, 3, 10, 0, 21, 0}, {31, 2, 23, 1, 47, 2},     {40, 17, 16, 16, 32, 32}, {77, 33, 24, 16, 33, 33},
    {100, 6, 0, 3, 0, 6},  {129, 40, 16, 16, 32, 32}, {3, 50, 1, 20, 3, 41},
};

class MirrorPaddingVsReference : public ::testing::TestWithParam<Geometry> {};

// The destination has guard bytes on both sides, which must stay as they were.
template <typename T, typename Fast, typename Ref>
void CompareWithGuards(size_t padded, Fast fast, Ref ref) {
    // Counted in samples, so the guard is 64 bytes for 8-bit data and 128 bytes for 16-bit data on
    // each side.
    constexpr size_t kGuard = 64;
    // The cast leaves 0x5A for 8-bit samples. Both buffers start from the same value, so a sample
    // that just one of the two functions writes shows up as a difference, unless it happens to
    // write that very value.
    std::vector<T> got(padded + 2 * kGuard, static_cast<T>(0x5A5A));
    std::vector<T> want(padded, static_cast<T>(0x5A5A));
    ASSERT_EQ(0, fast(got.data() + kGuard));
    ref(want.data());
    for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(static_cast<T>(0x5A5A), got[i]) << "guard before, " << i;
        ASSERT_EQ(static_cast<T>(0x5A5A), got[kGuard + padded + i]) << "guard after, " << i;
    }
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + kGuard));
}

TEST_P(MirrorPaddingVsReference, AllThreeFunctions) {
    const Geometry g = GetParam();
    const size_t pixels = static_cast<size_t>(g.w + g.oW) * (g.h + g.oH);
    const auto rgb8 = Random<uint8_t>(static_cast<size_t>(g.w) * g.h * 3, g.w * 131 + g.h);
    const auto rgb16 = Random<uint16_t>(static_cast<size_t>(g.w) * g.h * 3, g.w * 17 + g.h);
    // Three extra bytes per row make the plane function step by the stride; using the width
    // instead would shift every row after the first.
    const int32_t stride = g.w + 3;
    const auto plane = Random<uint8_t>(static_cast<size_t>(stride) * g.h, g.w + g.h * 7);

    // The inputs are made once outside, so every run of this body pads the same data.
    ForEachTarget([&] {
        CompareWithGuards<uint8_t>(
            pixels * 3,
            [&](uint8_t* d) { return MirrorPadding(d, rgb8.data(), g.w, g.h, g.bW, g.bH, g.oW, g.oH); },
            [&](uint8_t* d) { MirrorPadding_C(d, rgb8.data(), g.w, g.h, g.bW, g.bH, g.oW, g.oH); });
        CompareWithGuards<uint16_t>(
            pixels * 3,
            [&](uint16_t* d) { return MirrorPadding(d, rgb16.data(), g.w, g.h, g.bW, g.bH, g.oW, g.oH); },
            [&](uint16_t* d) { MirrorPadding_C(d, rgb16.data(), g.w, g.h, g.bW, g.bH, g.oW, g.oH); });
        CompareWithGuards<uint8_t>(
            pixels,
            [&](uint8_t* d) {
                // The last argument is the number of bytes per pixel; 2 is among the refused cases
                // below.
                return MirrorPaddingY(d, plane.data(), g.w, g.h, stride, g.bW, g.bH, g.oW, g.oH, 1);
            },
            [&](uint8_t* d) { MirrorPaddingY_C(d, plane.data(), g.w, g.h, stride, g.bW, g.bH, g.oW, g.oH); });
    });
}

INSTANTIATE_TEST_SUITE_P(OddSizes, MirrorPaddingVsReference, ::testing::ValuesIn(kGeometries));

TEST(MirrorPaddingKernels, MatchTheirReferencesOnEveryCountAndAlignment) {
    ForEachTarget([] {
        // Covers the empty row, rows shorter than one vector, and each possible tail after full
        // steps of 8 or 16: 70 is 4 * 16 + 6.
        for (int32_t count = 0; count <= 70; ++count) {
            // Source and destination move in opposite directions: offset 0 pairs source 0 with
            // destination 3, and offset 3 pairs source 3 with destination 0. Their alignments
            // therefore differ from each other in every case.
            for (int32_t offset = 0; offset < 4; ++offset) {
                // 240 samples, while the largest RGB row needs 70 * 3 = 210 plus an offset of at
                // most 3. The rest stays zero, and comparing whole buffers exposes a write past
                // the end.
                const auto src8 = Random<uint8_t>(3 * 80, count * 4 + offset);
                const auto src16 = Random<uint16_t>(3 * 80, count * 4 + offset + 1000);
                std::vector<uint8_t> got8(3 * 80, 0), want8(3 * 80, 0);
                std::vector<uint16_t> got16(3 * 80, 0), want16(3 * 80, 0);

                MirrorRowY(src8.data() + offset, got8.data() + 3 - offset, count);
                MirrorRowY_C(src8.data() + offset, want8.data() + 3 - offset, count);
                ASSERT_EQ(want8, got8) << "MirrorRowY count " << count << " offset " << offset;

                // The buffers still hold the result of the previous kernel. That is harmless for
                // the comparison, since the assertion above has just shown them to be equal.
                MirrorRowRGB(src8.data() + offset, got8.data() + 3 - offset, count);
                MirrorRowRGB_C(src8.data() + offset, want8.data() + 3 - offset, count);
                ASSERT_EQ(want8, got8) << "MirrorRowRGB count " << count << " offset " << offset;

                MirrorRowRGB16(src16.data() + offset, got16.data() + 3 - offset, count);
                MirrorRowRGB16_C(src16.data() + offset, want16.data() + 3 - offset, count);
                ASSERT_EQ(want16, got16) << "MirrorRowRGB16 count " << count << " offset " << offset;
            }
        }
    });
}

// Overlapping ranges take the sample-by-sample path, so the result is the reference's.
TEST(MirrorPaddingKernels, OverlappingRangesGiveTheReferenceResult) {
    // Each shift is below the count of 40, so source and destination always overlap, from the same
    // range at 0 to half of it at 20. The furthest write ends at 20 + 40 = 60, inside the 96
    // bytes.
    for (int32_t shift : {0, 1, 5, 16, 20}) {
        auto got = Random<uint8_t>(96, shift);
        // Both calls change their buffer in place, so each needs its own copy of the same starting
        // data.
        auto want = got;
        MirrorRowY(got.data(), got.data() + shift, 40);
        MirrorRowY_C(want.data(), want.data() + shift, 40);
        EXPECT_EQ(want, got) << "shift " << shift;
    }
}

// The stride and the bytes per pixel are parameters of MirrorPaddingY alone.
struct Refusal {
    const char* what;
    int32_t w, h, stride, bW, bH, oW, oH, pixelBytes;
};

// A border may be as large as the image but not larger. With a left border of 4 and an override of
// 32, the right border is 28 and does not fit a width of 20; the same holds for the rows. An
// override of 8 with a border of 16 would leave -8 columns on the right.
const Refusal kRefusals[] = {
    {"narrower than the left border", 10, 40, 10, 16, 16, 32, 32, 1},
    {"narrower than the right border", 20, 40, 20, 4, 16, 32, 32, 1},
    {"lower than the top border", 40, 10, 40, 16, 16, 32, 32, 1},
    {"lower than the bottom border", 40, 20, 40, 16, 4, 32, 32, 1},
    {"negative border", 40, 40, 40, -1, 16, 32, 32, 1},
    {"override below the border", 40, 40, 40, 16, 16, 8, 32, 1},
    {"override below the top border", 40, 40, 40, 16, -1, 32, -3, 1},
    {"empty image", 0, 40, 40, 0, 0, 0, 0, 1},
    {"stride below width", 40, 40, 39, 16, 16, 32, 32, 1},
    {"two-byte pixels", 40, 40, 40, 16, 16, 32, 32, 2},
};

TEST(MirrorPadding, RefusesGeometryItCannotReflectAndWritesNothing) {
    const std::vector<uint8_t> src(100 * 100 * 3, 1);
    const std::vector<uint16_t> src16(100 * 100 * 3, 1);
    for (const Refusal& r : kRefusals) {
        vtest::LogCapture cap;
        // Larger than any result these cases describe: 40 + 32 = 72 pixels a side gives 72 * 72 *
        // 3 = 15552 samples. A case accepted by mistake would thus fail the checks instead of
        // running out of the buffer.
        std::vector<uint8_t> dst(200 * 200 * 3, kUnwritten);
        std::vector<uint16_t> dst16(200 * 200 * 3, kUnwritten);
        EXPECT_EQ(
            static_cast<int32_t>(RC_InvalidArgument),
            MirrorPaddingY(dst.data(), src.data(), r.w, r.h, r.stride, r.bW, r.bH, r.oW, r.oH, r.pixelBytes))
            << r.what;
        // MirrorPadding takes neither a stride nor a pixel size, so a case refused on those
        // grounds cannot be put to it; without them, 40 x 40 with borders of 16 is valid. The
        // empty image has a stride of 40 and is passed over as well.
        if (r.pixelBytes == 1 && r.stride == r.w) {
            EXPECT_EQ(static_cast<int32_t>(RC_InvalidArgument),
                      MirrorPadding(dst.data(), src.data(), r.w, r.h, r.bW, r.bH, r.oW, r.oH))
                << r.what;
            EXPECT_EQ(static_cast<int32_t>(RC_InvalidArgument),
                      MirrorPadding(dst16.data(), src16.data(), r.w, r.h, r.bW, r.bH, r.oW, r.oH))
                << r.what;
        }
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == kUnwritten; })) << r.what;
        EXPECT_TRUE(std::all_of(dst16.begin(), dst16.end(), [](uint16_t b) { return b == kUnwritten; }))
            << r.what;
    }
}

// MirrorPadding logs for the RGB plug-in, MirrorPaddingY for the text plug-in.
TEST(MirrorPadding, RefusalsAreLoggedUnderThePlugInTags) {
    vtest::LogCapture cap;
    // The buffers hold a single sample, so these calls depend on the refusal coming before any
    // access. A border of 2 does not fit a width of 1.
    uint8_t byte = 0;
    uint16_t word = 0;
    MirrorPaddingY(&byte, &byte, 1, 1, 1, 2, 0, 4, 0, 1);
    MirrorPadding(&byte, &byte, 1, 1, 2, 0, 4, 0);
    MirrorPadding(&word, &word, 1, 1, 2, 0, 4, 0);
    const auto lines = cap.Lines();
    // Fatal, because the lines are indexed below. They come in the order of the calls: the plane
    // function, then the 8-bit and the 16-bit overload.
    ASSERT_EQ(3u, lines.size()) << cap.Dump();
    const std::string why =
        "borders do not fit the image: width = 1, height = 1, borderW = 2, borderH = 0, overrideW = 4, "
        "overrideH = 0";
    EXPECT_EQ("PLQ.VareloAlgo.CTextSRAlgo", lines[0].tag);
    EXPECT_TRUE(vtest::LogCapture::IsPrefixedLine(lines[0].text, "MirrorPaddingY", why)) << lines[0].text;
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(6, lines[i].priority);
        EXPECT_EQ("PLQ.VareloAlgo.CRgbSRAlgo", lines[i].tag);
        EXPECT_TRUE(vtest::LogCapture::IsPrefixedLine(lines[i].text, "MirrorPadding", why)) << lines[i].text;
    }
}

// The geometry, one pixel without borders, is valid, so the null pointer is the only reason to
// refuse. Both a null destination and a null source are tried.
TEST(MirrorPadding, NullBuffersAreRefused) {
    uint8_t byte = 0;
    uint16_t word = 0;
    EXPECT_EQ(static_cast<int32_t>(RC_NullPointer), MirrorPaddingY(nullptr, &byte, 1, 1, 1, 0, 0, 0, 0, 1));
    EXPECT_EQ(static_cast<int32_t>(RC_NullPointer), MirrorPadding(&byte, nullptr, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(static_cast<int32_t>(RC_NullPointer),
              MirrorPadding(static_cast<uint16_t*>(nullptr), &word, 1, 1, 0, 0, 0, 0));
}

}  // namespace
}  // namespace PLQ
