// The post-processing writers: whole frames written patch by patch in region-list order by
// the scalar references and by the fast writers of every vector target, compared bit for bit
// after every patch (output and corner buffer), with guard rows around the output to catch
// writes outside it. Then the overlap weights and the realignment against values worked out
// from their definitions.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstring>
#include <random>
#include <vector>

#include "NnTestUtil.h"
#include "nn/NetWork.h"
#include "nn/PatchPostProcess.h"
#include "nn/PatchSampleMath.h"

namespace {

constexpr uint8_t kGuard = 0xA5;

std::vector<PLQ::PatchRegion> Regions(int32_t width, int32_t height, int32_t patch) {
    PLQ::NetWork net;
    net.width = width;
    net.height = height;
    net.netPatchParams[0] = nntest::MakeRecord(width, height, patch, 1.0f, 1, false, false);
    net.InitSegmentList();
    std::vector<PLQ::PatchRegion> out;
    for (; !net.regionList.empty(); net.regionList.pop()) {
        out.push_back(net.regionList.front());
    }
    return out;
}

// An output image inside a guard: rows before and after it, and the padding of each row
// (when rows are longer than the image) hold a pattern that no writer may touch.
struct GuardedImage {
    GuardedImage(int32_t rows, size_t pitchBytes, size_t widthBytes, int32_t guardRows)
        : pitch(pitchBytes),
          width(widthBytes),
          guard(static_cast<size_t>(guardRows) * pitchBytes),
          data(static_cast<size_t>(rows) * pitchBytes + 2 * guard, kGuard) {
        for (int32_t y = 0; y < rows; ++y) {
            std::fill_n(data.begin() + guard + y * pitch, width, 0);
        }
    }
    void* Image() { return data.data() + guard; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < data.size(); ++i) {
            const bool inImage = i >= guard && i < data.size() - guard && (i - guard) % pitch < width;
            if (!inImage && data[i] != kGuard) {
                return false;
            }
        }
        return true;
    }
    size_t pitch, width, guard;
    std::vector<uint8_t> data;
};

struct FrameCase {
    const char* name;
    int32_t width, height, patch;
    float ratio;
    int32_t chan;
    bool is16Bit, quant;
    int32_t strideExtra;  // dstStride = output width + this; -1 leaves dstStride 0
    // Quantised networks: by default a few values above 1.0 and the conversion's integer form.
    int32_t zeroPoint = -3;
    float scale = 1.0f / 250.0f;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// The output and corner buffer one writer builds up over the frame, and its record.
struct WriterState {
    WriterState(const PLQ::NetPatchParam& record, int32_t H, size_t pitchBytes, size_t widthBytes,
                size_t cornerBytes)
        : out(H, pitchBytes, widthBytes, 2), corner(1, cornerBytes, cornerBytes, 64), patch(record) {
        patch.dstBuffer = out.Image();
        patch.dsTmpBuffer = corner.Image();
    }
    GuardedImage out, corner;
    PLQ::NetPatchParam patch;
};

class WriterFrame : public ::testing::TestWithParam<FrameCase> {};

// The frame written by the reference and, beside it, by the fast writers of every vector
// target, each into its own output.
TEST_P(WriterFrame, FastMatchesReferenceOnEveryPatch) {
    const FrameCase& c = GetParam();
    PLQ::NetPatchParam record =
        nntest::MakeRecord(c.width, c.height, c.patch, c.ratio, c.chan, c.is16Bit, c.quant);
    if (c.quant) {
        record.quantZeroPoint = c.zeroPoint;
        record.quantScale = c.scale;
    }
    const int32_t outWidth = PLQ::ScaleTrunc(c.ratio, c.width);
    const int32_t dstStride = c.strideExtra < 0 ? 0 : outWidth + c.strideExtra;
    const int32_t W = PLQ::OutputRowLength(record, dstStride);
    const int32_t H = PLQ::ScaleTrunc(c.ratio, c.height);
    const int32_t b = PLQ::HalfOverlap(c.ratio, PLQ::kPatchOverride);
    const size_t sampleBytes = (c.is16Bit && !c.quant) ? 2 : 1;
    const size_t pitchBytes = static_cast<size_t>(W) * c.chan * sampleBytes;
    const size_t widthBytes = static_cast<size_t>(outWidth) * c.chan * sampleBytes;
    const size_t cornerBytes = static_cast<size_t>(2 * b) * 2 * b * c.chan * sampleBytes;
    const int32_t t = record.outputNetWidth, h = record.outputNetHeight;

    WriterState ref(record, H, pitchBytes, widthBytes, cornerBytes);
    std::vector<float> refResult(static_cast<size_t>(t) * h * c.chan);
    ref.patch.netResultF = refResult.data();
    // The vector targets; the one-lane fallback runs the same writer code through the row
    // kernels, which the kernel tests check on every target, and would only make this slow.
    std::vector<int64_t> targets;
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        if (target != HWY_SCALAR && target != HWY_EMU128) {
            targets.push_back(target);
        }
    }
    std::vector<WriterState> fast;
    fast.reserve(targets.size());  // the records point into their buffers
    for (size_t k = 0; k < targets.size(); ++k) {
        fast.emplace_back(record, H, pitchBytes, widthBytes, cornerBytes);
        fast.back().patch.netResultF = nullptr;  // de-quantised as it is read: the buffer is not needed
    }

    std::mt19937 rng(7);
    std::vector<float> values(static_cast<size_t>(t) * h * c.chan);
    std::vector<uint8_t> quantValues(static_cast<size_t>(t) * h * c.chan);
    const std::vector<PLQ::PatchRegion> regions = Regions(c.width, c.height, c.patch);
    for (size_t i = 0; i < regions.size(); ++i) {
        const void* out;
        if (c.quant) {
            nntest::FillRandom(quantValues, rng, 255);
            out = quantValues.data();
        } else {
            nntest::FillNetworkValues(values, rng);
            out = values.data();
        }
        ref.patch.regions[0] = regions[i];
        PLQ::WritePatchOutput_C(ref.patch, out, dstStride);
        for (size_t k = 0; k < targets.size(); ++k) {
            vtest::UseTarget(targets[k]);
            WriterState& f = fast[k];
            f.patch.regions[0] = regions[i];
            ASSERT_EQ(PLQ::WritePatchOutput(f.patch, out, dstStride), 0u);
            ASSERT_TRUE(f.out.data == ref.out.data)
                << hwy::TargetName(targets[k]) << ": output differs after patch " << i << " (top "
                << regions[i].top << ", left " << regions[i].left << ")";
            ASSERT_TRUE(f.corner.data == ref.corner.data)
                << hwy::TargetName(targets[k]) << ": corner differs after patch " << i;
        }
        vtest::UseTarget(0);
    }
    EXPECT_TRUE(ref.out.GuardsIntact()) << "a write fell outside the " << outWidth << " x " << H << " output";
    EXPECT_TRUE(ref.corner.GuardsIntact()) << "a write fell outside the corner buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, WriterFrame,
    ::testing::Values(
        // 288-pixel patches over 512 x 512: duplicated last row and column.
        FrameCase{"Gray8Duplicates", 512, 512, 288, 1.0f, 1, false, false, -1},
        // Clamped last row and column that do not repeat.
        FrameCase{"Gray8Clamped", 1000, 772, 200, 1.0f, 1, false, false, -1},
        FrameCase{"Rgb8OddSizes", 333, 217, 100, 1.0f, 3, false, false, -1},
        FrameCase{"Gray16", 401, 299, 120, 1.0f, 1, true, false, -1},
        FrameCase{"Rgb16Upscale2", 300, 203, 120, 2.0f, 3, true, false, -1},
        FrameCase{"Rgb8Upscale2", 250, 170, 96, 2.0f, 3, false, false, -1},
        // Overlap bands wider than the writers tabulate (2 × 3 × 96 elements).
        FrameCase{"Rgb8Upscale6", 150, 100, 80, 6.0f, 3, false, false, -1},
        // The padded image is exactly one patch wide and high: every region repeats.
        FrameCase{"Gray8OnePatch", 256, 256, 288, 1.0f, 1, false, false, -1},
        // Rows longer than the image (a frame stride), float and quantised.
        FrameCase{"Gray8Stride", 1000, 772, 200, 1.0f, 1, false, false, 24},
        // Quantised, with a realigned last column (A = 8) and last row (Cv = 68).
        FrameCase{"QuantRealigned", 1000, 772, 200, 1.0f, 1, false, true, 0},
        FrameCase{"QuantStride", 1000, 772, 200, 1.0f, 1, false, true, 40},
        FrameCase{"QuantDuplicates", 512, 512, 288, 1.0f, 1, false, true, 0},
        // The adapter's default parameters: every value converts back to itself.
        FrameCase{"QuantIdentity", 1000, 772, 200, 1.0f, 1, false, true, 0, 0, 1.0f / 255.0f},
        // Three channels upscaled twice: the output patch is four times the input patch.
        FrameCase{"QuantRgbUpscale2", 250, 170, 96, 2.0f, 3, false, true, 0},
        FrameCase{"QuantRgbUpscale2Stride", 333, 217, 100, 2.0f, 3, false, true, 8, 0, 1.0f / 255.0f},
        FrameCase{"QuantRgbRealigned", 1000, 772, 200, 1.0f, 3, false, true, 0},
        // The last column and row clamped to 8 and 12 pixels from the first: their
        // overlaps would reach before the image's first column and row.
        FrameCase{"Gray8ClampedNearEdge", 176, 180, 200, 1.0f, 1, false, false, 8},
        FrameCase{"Rgb16ClampedNearEdge", 176, 180, 200, 1.0f, 3, true, false, -1},
        FrameCase{"QuantClampedNearEdge", 176, 180, 200, 1.0f, 1, false, true, 0},
        // A fractional ratio whose truncations put the last column and row one past the
        // image (1.3 × 63 gives 81-pixel patches with 20-pixel borders).
        FrameCase{"Rgb8Ratio1_3", 151, 152, 63, 1.3f, 3, false, false, 4},
        FrameCase{"Gray16Ratio1_3", 158, 161, 63, 1.3f, 1, true, false, 4}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// A patch written alone, with the output and the corner preset, to read the weights off.
struct SinglePatch {
    SinglePatch(int32_t chan, bool quant, int32_t top, int32_t left) {
        record = nntest::MakeRecord(1000, 1000, 200, 1.0f, chan, false, quant);
        record.regions[0] = PLQ::PatchRegion{top, left, left + 200, top + 200};
        W = 1000;
        output.assign(static_cast<size_t>(W) * 1000 * chan, 0);
        corner.assign(32 * 32 * chan, 0);
        values.assign(200 * 200 * chan, 1.0f);
        quantValues.assign(200 * 200 * chan, 255);  // scale 1/255: every value 1.0
        netResultF.assign(200 * 200 * chan, 0.0f);
        record.quantScale = 1.0f / 255.0f;
        record.dstBuffer = output.data();
        record.dsTmpBuffer = corner.data();
        record.netResultF = netResultF.data();
    }
    void Write() {
        const void* out = record.isQuant ? static_cast<const void*>(quantValues.data()) : values.data();
        ASSERT_EQ(PLQ::WritePatchOutput(record, out, record.isQuant ? W : 0), 0u);
    }
    // The network value every element carries: 1.0, or its de-quantised form.
    float One() const { return record.isQuant ? record.quantScale * 255.0f : 1.0f; }
    // Output sample at patch row y, patch element e.
    uint8_t At(int32_t y, int32_t e) const {
        const int32_t a = record.chan;
        return output[static_cast<size_t>(record.regions[0].top - 16 + y) * a * W +
                      a * (record.regions[0].left - 16) + e];
    }
    PLQ::NetPatchParam record;
    int32_t W;
    std::vector<uint8_t> output, corner, quantValues;
    std::vector<float> values, netResultF;
};

// One channel, bW = 16: the left overlap fades in over 64 pixels for float networks (it
// reaches only one half across the 32-pixel overlap) and over 32 for quantised ones.
TEST(WriterWeights, LeftOverlapOfOneChannel) {
    for (bool quant : {false, true}) {
        SinglePatch p(1, quant, 0, 168);  // first row, second column
        p.Write();
        for (int32_t e = 0; e < 32; ++e) {
            const float w = quant ? (e + 1) / 32.0f : (e + 1) / 64.0f;
            EXPECT_EQ(p.At(16, e), PLQ::BlendSample<uint8_t>(0, p.One(), w, 255.0f))
                << "quant " << quant << ", e " << e;
        }
        EXPECT_EQ(p.At(16, 32), 255) << "past the overlap the patch is copied";
    }
}

// Three channels: inside the corner element 3x gets (x + 1) / 32, the two after it
// (x + 2) / 32; the last band row takes the horizontal mix whole (vertical weight 1).
TEST(WriterWeights, CornerOfThreeChannels) {
    SinglePatch p(3, false, 168, 168);  // interior
    p.Write();
    for (int32_t x = 0; x < 32; ++x) {
        for (int32_t ch = 0; ch < 3; ++ch) {
            const float wc = (x + (ch == 0 ? 1 : 2)) / 32.0f;
            const uint8_t mixed = PLQ::BlendSample<uint8_t>(0, 1.0f, wc > 1.0f ? 1.0f : wc, 255.0f);
            EXPECT_EQ(p.At(31, 3 * x + ch), PLQ::BlendCornerSample<uint8_t>(0, mixed, 1.0f, 255.0f))
                << "x " << x << ", channel " << ch;
        }
    }
    // Band row k mixes the row above with weight (k + 1) / 32.
    for (int32_t k = 0; k < 32; ++k) {
        EXPECT_EQ(p.At(k, 3 * 100), PLQ::BlendSample<uint8_t>(0, 1.0f, (k + 1) / 32.0f, 255.0f)) << "k " << k;
    }
    // Three channels: the float writer's left overlap reaches 1 two thirds of the way across.
    const float c = 1.0f / 32.0f;
    for (int32_t e = 0; e < 96; ++e) {
        float w = c * static_cast<float>(3 * (e / 3 + 1)) * 0.5f;
        EXPECT_EQ(p.At(40, e), PLQ::BlendSample<uint8_t>(0, 1.0f, w > 1.0f ? 1.0f : w, 255.0f)) << "e " << e;
    }
}

// Quantised, three channels: the left overlap has the float writer's formula without the
// factor 0.5, so it reaches 1 a third of the way across; every channel is written.
TEST(WriterWeights, QuantisedLeftOverlapOfThreeChannels) {
    SinglePatch p(3, true, 0, 168);  // first row, second column
    p.Write();
    const float c = 1.0f / 32.0f;
    for (int32_t e = 0; e < 96; ++e) {
        const float w = c * static_cast<float>(3 * (e / 3 + 1));
        EXPECT_EQ(p.At(16, e), PLQ::BlendSample<uint8_t>(0, p.One(), w > 1.0f ? 1.0f : w, 255.0f))
            << "e " << e;
    }
    for (int32_t e = 96; e < 3 * 200; e += 37) {
        EXPECT_EQ(p.At(16, e), 255) << "past the overlap the patch is copied, e " << e;
    }
}

// At the right edge the corner takes the new patch alone, and the float writer leaves the
// output under the last 32 patch columns of the top band to the row above.
TEST(WriterWeights, RightEdgeKeepsTheRowAbove) {
    SinglePatch p(1, false, 168, 832);  // interior patch of the last column (L + t >= W)
    std::fill(p.output.begin(), p.output.end(), 77);
    p.Write();
    EXPECT_EQ(p.At(31, 0), PLQ::BlendCornerSample<uint8_t>(77, 255, 1.0f, 255.0f));
    EXPECT_EQ(p.At(0, 0), PLQ::BlendCornerSample<uint8_t>(77, 255, 1.0f / 32.0f, 255.0f));
    for (int32_t e = 168; e < 184; ++e) {
        EXPECT_EQ(p.At(5, e), 77) << "e " << e;
    }
}

// Quantised: a clamped last column starts its overlap A pixels into the patch, in step with
// the regular stride, and blends its whole top band (nothing goes to the corner).
TEST(WriterWeights, QuantisedLastColumnIsRealigned) {
    SinglePatch p(1, true, 0, 832);  // first row, last (clamped) column: A = 8
    std::fill(p.output.begin(), p.output.end(), 0);
    p.Write();
    for (int32_t e = 0; e < 8; ++e) {
        EXPECT_EQ(p.At(16, e), 0) << "the first A columns are not used, e " << e;
    }
    for (int32_t e = 8; e < 40; ++e) {
        EXPECT_EQ(p.At(16, e), PLQ::BlendSample<uint8_t>(0, p.One(), (e - 8 + 1) / 32.0f, 255.0f))
            << "e " << e;
    }
    EXPECT_EQ(p.At(16, 40), 255);

    SinglePatch q(1, true, 168, 832);  // interior, last column
    for (size_t i = 0; i < q.quantValues.size(); ++i) {
        q.quantValues[i] = static_cast<uint8_t>(i % 200);  // a ramp along each row
    }
    q.Write();
    auto value = [&](int32_t e) { return q.record.quantScale * static_cast<float>(e); };
    for (int32_t e = 40; e < 184; e += 13) {
        EXPECT_EQ(q.At(0, e), PLQ::BlendSample<uint8_t>(0, value(e), 1.0f / 32.0f, 255.0f)) << "e " << e;
    }
    // The corner holds the realigned horizontal mix (patch columns 8 to 39), not the
    // patch's last 32 columns.
    for (int32_t j = 0; j < 32; ++j) {
        EXPECT_EQ(q.corner[j], PLQ::ConvSample<uint8_t>(value(j + 8), 255.0f)) << "corner element " << j;
    }
}

}  // namespace
