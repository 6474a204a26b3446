// Every vector row kernel against its scalar reference, bit for bit, on random rows whose
// lengths hit whole vectors, tails and the empty row; the post-processing kernels on every
// SIMD target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "NnTestUtil.h"
#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"

namespace {

// Feeds the same random rows to a scalar reference, named with the ending _C, and to the kernel in
// use, then compares the results bit for bit with SameBits. Kernels that write over existing
// samples get two copies of one starting row, so both sides blend into the same values. The
// post-processing tests repeat this inside ForEachTarget, while the input conversions and
// DequantU8Row run once. Fixed seeds make a failing row come back on the next run. One test at the
// end checks literal values, since agreement with a reference says nothing about the reference
// itself.
const int32_t kLengths[] = {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 129, 1001};

template <typename T>
::testing::AssertionResult SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) {
            // The unary plus turns a uint8_t into an int, so the message shows a number and not a
            // character.
            return ::testing::AssertionFailure()
                   << "first difference at " << i << " of " << a.size() << ": " << +a[i] << " vs " << +b[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(PatchKernels, SampleToFloatMatchReference) {
    std::mt19937 rng(1);
    for (int32_t n : kLengths) {
        // The buffers hold exactly n elements, so a kernel may not round the row up to a whole
        // vector. For n = 0 data() may be null, and the kernel must not touch it.
        std::vector<uint8_t> s8(n);
        std::vector<uint16_t> s16(n);
        nntest::FillRandom(s8, rng, 255);
        nntest::FillRandom(s16, rng, 65535);  // above 16383 too: passed on unclamped
        std::vector<float> ref(n), got(n);
        PLQ::U8ToFloatRow_C(s8.data(), ref.data(), n);
        PLQ::U8ToFloatRow(s8.data(), got.data(), n);
        EXPECT_TRUE(SameBits(ref, got)) << "u8, n = " << n;
        PLQ::U16ToFloatRow_C(s16.data(), ref.data(), n);
        PLQ::U16ToFloatRow(s16.data(), got.data(), n);
        EXPECT_TRUE(SameBits(ref, got)) << "u16, n = " << n;

        std::vector<uint8_t> q(n);
        // The reference is held against the input itself, not just against the other kernel,
        // because a copy has a known right answer.
        PLQ::U8QuantCopyRow_C(s8.data(), q.data(), n);
        EXPECT_EQ(q, s8) << "the quantised copy returns every sample unchanged";
        std::vector<uint8_t> q2(n);
        PLQ::U8QuantCopyRow(s8.data(), q2.data(), n);
        EXPECT_EQ(q2, s8);
    }
}

TEST(PatchKernels, DequantMatchesReference) {
    std::mt19937 rng(2);
    const struct {
        int32_t zeroPoint;
        float scale;
    } params[] = {{0, 1.0f / 255.0f}, {-10, 0.007843138f}, {128, 0.5f}};
    for (const auto& p : params) {
        for (int32_t n : kLengths) {
            std::vector<uint8_t> s(n);
            nntest::FillRandom(s, rng, 255);
            std::vector<float> ref(n), got(n);
            // Zero point and scale go in as plain arguments; no conversion plan is involved on
            // this path.
            PLQ::DequantU8Row_C(s.data(), ref.data(), n, p.zeroPoint, p.scale);
            PLQ::DequantU8Row(s.data(), got.data(), n, p.zeroPoint, p.scale);
            EXPECT_TRUE(SameBits(ref, got)) << "zp " << p.zeroPoint << ", n = " << n;
        }
    }
}

TEST(PatchKernels, FloatToSamplesMatchReference) {
    nntest::ForEachTarget([&] {
        // Seeded inside the lambda, so every target sees the same rows and a failure on one can be
        // compared with the others.
        std::mt19937 rng(3);
        for (int32_t n : kLengths) {
            std::vector<float> v(n);
            // About 3 values in 500 are NaN or infinite, so short rows rarely contain one; the row
            // of 1001 averages about two of each kind. ConversionSaturates places a NaN on
            // purpose.
            nntest::FillNetworkValues(v, rng);
            std::vector<uint8_t> ref8(n), got8(n);
            PLQ::FloatToU8Row_C(v.data(), ref8.data(), n);
            PLQ::FloatToU8Row(v.data(), got8.data(), n);
            EXPECT_TRUE(SameBits(ref8, got8)) << "n = " << n;
            std::vector<uint16_t> ref16(n), got16(n);
            PLQ::FloatToU16Row_C(v.data(), ref16.data(), n);
            PLQ::FloatToU16Row(v.data(), got16.data(), n);
            EXPECT_TRUE(SameBits(ref16, got16)) << "n = " << n;
        }
    });
}

TEST(PatchKernels, BlendMatchesReference) {
    nntest::ForEachTarget([&] {
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> weight(0.0f, 1.0f);
        for (int32_t n : kLengths) {
            // 0 and 1 are the ends, where one side of the blend should drop out; the fractions and
            // the random weight lie between. The list is built once per length, so the random
            // weight is drawn before the rows are filled.
            for (float w : {0.0f, 1.0f, 1.0f / 64.0f, 17.0f / 48.0f, weight(rng)}) {
                std::vector<float> v(n);
                nntest::FillNetworkValues(v, rng);
                std::vector<uint8_t> o8(n);
                std::vector<uint16_t> o16(n);
                nntest::FillRandom(o8, rng, 255);
                // Existing output stays within 16383, the full scale of a 16-bit sample here,
                // unlike the input rows above, which go up to 65535.
                nntest::FillRandom(o16, rng, 16383);
                // The blend reads the old output and writes over it, so each side needs its own
                // copy of the same start.
                std::vector<uint8_t> ref8 = o8, got8 = o8;
                PLQ::BlendFloatToU8Row_C(v.data(), ref8.data(), n, w);
                PLQ::BlendFloatToU8Row(v.data(), got8.data(), n, w);
                EXPECT_TRUE(SameBits(ref8, got8)) << "n = " << n << ", w = " << w;
                std::vector<uint16_t> ref16 = o16, got16 = o16;
                PLQ::BlendFloatToU16Row_C(v.data(), ref16.data(), n, w);
                PLQ::BlendFloatToU16Row(v.data(), got16.data(), n, w);
                EXPECT_TRUE(SameBits(ref16, got16)) << "n = " << n << ", w = " << w;
            }
        }
    });
}

// Per-element weights, and the corner's two-step mix, against their references.
TEST(PatchKernels, WeightedBlendsMatchReference) {
    nntest::ForEachTarget([&] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> weight(0.0f, 1.0f);
        for (int32_t n : kLengths) {
            // One weight for each element, so an error in stepping through the weights shows up as
            // a difference, which a single weight would hide.
            std::vector<float> v(n), w(n);
            nntest::FillNetworkValues(v, rng);
            for (float& x : w) {
                x = weight(rng);
            }
            const float wv = weight(rng);
            std::vector<uint8_t> o8(n), c8(n);
            std::vector<uint16_t> o16(n), c16(n);
            nntest::FillRandom(o8, rng, 255);
            nntest::FillRandom(c8, rng, 255);
            nntest::FillRandom(o16, rng, 16383);
            nntest::FillRandom(c16, rng, 16383);

            std::vector<uint8_t> ref8 = o8, got8 = o8;
            PLQ::BlendFloatToU8RowW_C(v.data(), ref8.data(), n, w.data());
            PLQ::BlendFloatToU8RowW(v.data(), got8.data(), n, w.data());
            EXPECT_TRUE(SameBits(ref8, got8)) << "n = " << n;
            std::vector<uint16_t> ref16 = o16, got16 = o16;
            PLQ::BlendFloatToU16RowW_C(v.data(), ref16.data(), n, w.data());
            PLQ::BlendFloatToU16RowW(v.data(), got16.data(), n, w.data());
            EXPECT_TRUE(SameBits(ref16, got16)) << "n = " << n;

            // The mix changes both the corner row and the output row. Both are copied for each
            // side and both are compared, since a fault in one need not show in the other.
            std::vector<uint8_t> rc8 = c8, gc8 = c8, ro8 = o8, go8 = o8;
            PLQ::MixCornerU8Row_C(v.data(), rc8.data(), ro8.data(), n, w.data(), wv);
            PLQ::MixCornerU8Row(v.data(), gc8.data(), go8.data(), n, w.data(), wv);
            EXPECT_TRUE(SameBits(rc8, gc8)) << "corner, n = " << n;
            EXPECT_TRUE(SameBits(ro8, go8)) << "output, n = " << n;
            std::vector<uint16_t> rc16 = c16, gc16 = c16, ro16 = o16, go16 = o16;
            PLQ::MixCornerU16Row_C(v.data(), rc16.data(), ro16.data(), n, w.data(), wv);
            PLQ::MixCornerU16Row(v.data(), gc16.data(), go16.data(), n, w.data(), wv);
            EXPECT_TRUE(SameBits(rc16, gc16)) << "corner, n = " << n;
            EXPECT_TRUE(SameBits(ro16, go16)) << "output, n = " << n;
        }
    });
}

// Zero points and scales of quantised outputs, each with the way its plan converts: the
// adapter's default copies, usual parameters take the integer form, an infinite scale (no
// integer form) the float formula.
struct QuantCase {
    int32_t zeroPoint;
    float scale;
    // The expected route is checked apart from the samples, because a plan that takes another
    // route could still give the right bytes.
    PLQ::QuantConvPlan::Kind kind;
};
// A zero point of 0 is not enough for a copy: with scale 1 the plan must be affine. The row with
// 200 and -0.003 adds a negative scale and a zero point beyond the signed 8-bit range.
const QuantCase kQuantCases[] = {
    {0, 1.0f / 255.0f, PLQ::QuantConvPlan::kCopy},
    {-3, 1.0f / 250.0f, PLQ::QuantConvPlan::kAffine},
    {128, 0.5f, PLQ::QuantConvPlan::kAffine},
    {-128, 1.0f / 128.0f, PLQ::QuantConvPlan::kAffine},
    {200, -0.003f, PLQ::QuantConvPlan::kAffine},
    {0, 1.0f, PLQ::QuantConvPlan::kAffine},
    {-3, std::numeric_limits<float>::infinity(), PLQ::QuantConvPlan::kFloat},
};

// The plan's table is the conversion of every 8-bit value, and the row kernel, whichever way
// the plan takes, gives the reference's samples.
TEST(PatchKernels, QuantisedConversionMatchesReference) {
    // Seeded outside ForEachTarget, so each target gets different rows. The comparison still
    // holds, as the reference is worked out again for every row.
    std::mt19937 rng(6);
    for (const QuantCase& c : kQuantCases) {
        SCOPED_TRACE(testing::Message() << "zero point " << c.zeroPoint << ", scale " << c.scale);
        const PLQ::QuantConvPlan plan = PLQ::MakeQuantConvPlan(c.zeroPoint, c.scale);
        EXPECT_EQ(plan.kind, c.kind);
        std::vector<uint8_t> every(256), table(256);
        // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
        // would not end.
        for (int32_t q = 0; q < 256; ++q) {
            every[q] = static_cast<uint8_t>(q);
        }
        // Converting the ramp 0 to 255 puts the result for sample q at index q, which is exactly
        // the layout of the plan's table.
        PLQ::QuantToU8Row_C(every.data(), table.data(), 256, c.zeroPoint, c.scale);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), plan.table));
        nntest::ForEachTarget([&] {
            std::vector<uint8_t> got(256);
            // The full ramp takes every byte value through the row kernel on each target; the
            // random rows below cannot promise that, but they vary the length.
            PLQ::QuantToU8Row(every.data(), got.data(), 256, plan);
            EXPECT_TRUE(SameBits(table, got));
            for (int32_t n : kLengths) {
                std::vector<uint8_t> s(n), ref(n), out(n);
                nntest::FillRandom(s, rng, 255);
                PLQ::QuantToU8Row_C(s.data(), ref.data(), n, c.zeroPoint, c.scale);
                // The kernel gets only the plan, the reference the raw zero point and scale, so an
                // error made in building the plan shows up here.
                PLQ::QuantToU8Row(s.data(), out.data(), n, plan);
                EXPECT_TRUE(SameBits(ref, out)) << "n = " << n;
            }
        });
    }
}

// The blends that de-quantise as they read, against de-quantise-then-blend.
TEST(PatchKernels, QuantisedBlendsMatchReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    nntest::ForEachTarget([&] {
        // The infinite scale is among these cases too, so the blends must agree even where the
        // de-quantised values are not finite.
        for (const QuantCase& c : kQuantCases) {
            for (int32_t n : kLengths) {
                SCOPED_TRACE(testing::Message() << "zero point " << c.zeroPoint << ", n = " << n);
                std::vector<uint8_t> q(n), o(n), corner(n);
                std::vector<float> w(n);
                nntest::FillRandom(q, rng, 255);
                nntest::FillRandom(o, rng, 255);
                nntest::FillRandom(corner, rng, 255);
                for (float& x : w) {
                    x = weight(rng);
                }
                const float wv = weight(rng);
                std::vector<uint8_t> ref = o, got = o;
                PLQ::BlendQuantToU8Row_C(q.data(), ref.data(), n, wv, c.zeroPoint, c.scale);
                PLQ::BlendQuantToU8Row(q.data(), got.data(), n, wv, c.zeroPoint, c.scale);
                EXPECT_TRUE(SameBits(ref, got)) << "one weight";
                // The blend before has overwritten both rows, so they are set back to the same
                // start.
                ref = got = o;
                PLQ::BlendQuantToU8RowW_C(q.data(), ref.data(), n, w.data(), c.zeroPoint, c.scale);
                PLQ::BlendQuantToU8RowW(q.data(), got.data(), n, w.data(), c.zeroPoint, c.scale);
                EXPECT_TRUE(SameBits(ref, got)) << "weight per element";
                ref = got = o;
                // The corner is used in this step only, so it is copied here and needs no reset.
                std::vector<uint8_t> refCorner = corner, gotCorner = corner;
                PLQ::MixCornerQuantU8Row_C(q.data(), refCorner.data(), ref.data(), n, w.data(), wv,
                                           c.zeroPoint, c.scale);
                PLQ::MixCornerQuantU8Row(q.data(), gotCorner.data(), got.data(), n, w.data(), wv, c.zeroPoint,
                                         c.scale);
                EXPECT_TRUE(SameBits(refCorner, gotCorner)) << "corner";
                EXPECT_TRUE(SameBits(ref, got)) << "corner into the output";
            }
        }
    });
}

// The conversion saturates: above 1 gives the full scale, below 0 gives 0, NaN the full scale.
TEST(PatchKernels, ConversionSaturates) {
    nntest::ForEachTarget([&] {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Nine values, so the row is longer than eight elements. It mixes values beyond both ends,
        // the exact ends, a negative zero and two fractions.
        const std::vector<float> v = {1.5f, -0.5f, nan, 1.0f, 0.0f, 0.5f, -0.0f, 2.0f, 0.25f};
        std::vector<uint8_t> o8(v.size());
        std::vector<uint16_t> o16(v.size());
        PLQ::FloatToU8Row(v.data(), o8.data(), static_cast<int32_t>(v.size()));
        PLQ::FloatToU16Row(v.data(), o16.data(), static_cast<int32_t>(v.size()));
        // The fractions show that the result is cut off, not rounded: 0.5 * 255 = 127.5 gives 127
        // and 0.25 * 255 = 63.75 gives 63.
        EXPECT_EQ(o8, (std::vector<uint8_t>{255, 0, 255, 255, 0, 127, 0, 255, 63}));
        // The same rule with a full scale of 16383: 8191.5 gives 8191 and 4095.75 gives 4095.
        EXPECT_EQ(o16, (std::vector<uint16_t>{16383, 0, 16383, 16383, 0, 8191, 0, 16383, 4095}));
    });
}

}  // namespace
