// Patch pre-processing: the five forms against the scalar reference over several regions,
// and the values and layouts each form must produce.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "NnTestUtil.h"
#include "nn/PatchPreProcess.h"

namespace {

// Cuts patches out of a source image that already carries 32 extra columns and rows, and checks
// the tensor contents CropPatchInto leaves. The parameterised test compares it with
// CropPatchInto_C byte for byte on random samples, so it shows agreement but not correctness. The
// value tests then work out the expected floats or bytes from the source themselves. Each record
// only points at its source vector, which must outlive the calls.
struct PreCase {
    const char* name;
    int32_t channels;  // image channels C
    int32_t params;    // constant channels K
    bool is16Bit, quant;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const PreCase& c, std::ostream* os) {
    *os << c.name;
}

class PreProcessForms : public ::testing::TestWithParam<PreCase> {};

TEST_P(PreProcessForms, MatchReferenceOverRegions) {
    const PreCase& c = GetParam();
    const int32_t width = 131, height = 77, patch = 60;
    PLQ::NetPatchParam p = nntest::MakeRecord(width, height, patch, 1.0f, c.channels, c.is16Bit, c.quant);
    p.inputChannel = c.channels + c.params;
    p.additionalParamChannel = c.params;
    // The constants differ per channel (0.25, 0.5, 0.75), so swapped or repeated parameter
    // channels would show.
    for (int32_t k = 0; k < c.params; ++k) {
        p.additionalParam[k] = 0.25f * (k + 1);
    }
    const size_t srcSamples = static_cast<size_t>(width + 32) * (height + 32) * c.channels;
    std::vector<uint16_t> src16(srcSamples);
    std::vector<uint8_t> src8(srcSamples);
    std::mt19937 rng(11);
    nntest::FillRandom(src16, rng, 65535);
    nntest::FillRandom(src8, rng, 255);
    // Only a 16-bit float network reads 16-bit samples; a quantised one is given bytes whatever
    // is16Bit says.
    p.srcBuffer = (c.is16Bit && !c.quant) ? static_cast<void*>(src16.data()) : src8.data();

    // The tensor has room for the constant channels even when quantised: QuantWithParams gets 60 ×
    // 60 × 5 = 18000 bytes.
    const size_t tensorBytes = static_cast<size_t>(patch) * patch * p.inputChannel * (c.quant ? 1 : 4);
    // First patch, interior, and the clamped last one.
    for (PLQ::PatchRegion r :
         {PLQ::PatchRegion{0, 0, patch, patch}, PLQ::PatchRegion{28, 56, 56 + patch, 28 + patch},
          PLQ::PatchRegion{height + 32 - patch, width + 32 - patch, width + 32, height + 32}}) {
        // Both tensors start with the same fill, so a byte that only one of the two writers
        // touches makes the comparison fail, unless the value written happens to be 0xEE.
        std::vector<uint8_t> fast(tensorBytes, 0xEE), ref(tensorBytes, 0xEE);
        PLQ::CropPatchInto(p, r, fast.data());
        PLQ::CropPatchInto_C(p, r, ref.data());
        EXPECT_TRUE(fast == ref) << "region top " << r.top << " left " << r.left;
        // The size counts what is filled, not what is allocated: 60 × 60 × 3 = 10800 bytes for
        // QuantWithParams, 60 × 60 × 6 × 4 = 86400 for Rgb16Params.
        EXPECT_EQ(PLQ::InputPatchBytes(p),
                  static_cast<size_t>(patch) * patch * (c.quant ? c.channels : (c.channels + c.params) * 4));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PreProcessForms,
    ::testing::Values(PreCase{"Gray8", 1, 0, false, false}, PreCase{"Rgb8", 3, 0, false, false},
                      PreCase{"Gray16", 1, 0, true, false}, PreCase{"Rgb16", 3, 0, true, false},
                      PreCase{"Rgb8Params", 3, 2, false, false}, PreCase{"Rgb16Params", 3, 3, true, false},
                      PreCase{"Quant", 1, 0, false, true}, PreCase{"QuantWithParams", 3, 2, false, true}),
    [](const ::testing::TestParamInfo<PreCase>& info) { return std::string(info.param.name); });

// A source of `channels` samples per pixel whose value encodes its position.
struct Source {
    Source(int32_t width, int32_t height, int32_t channels) : pitch((width + 32) * channels) {
        s16.resize(static_cast<size_t>(pitch) * (height + 32));
        s8.resize(s16.size());
        for (size_t i = 0; i < s16.size(); ++i) {
            // With the 62 × 52 pixel, three-channel sources used below there are 9672 samples, so
            // no 16-bit value repeats.
            s16[i] = static_cast<uint16_t>(i % 40000);
            // Bytes do repeat, but a row is 186 samples and 251 is prime, so the same column
            // differs between any two of the 52 rows and a wrong row offset is caught.
            s8[i] = static_cast<uint8_t>(i % 251);
        }
    }
    int32_t pitch;
    std::vector<uint16_t> s16;
    std::vector<uint8_t> s8;
};

TEST(PreProcessValues, SixteenBitFullScaleIs14Bits) {
    // An 8 × 8 image plus the 32 of padding is exactly one 40-pixel patch, so source and tensor
    // indices coincide.
    PLQ::NetPatchParam p = nntest::MakeRecord(8, 8, 40, 1.0f, 1, true, false);
    std::vector<uint16_t> src(40 * 40, 0);
    src[0] = 16383;
    src[1] = 32767;
    src[2] = 65535;
    p.srcBuffer = src.data();
    std::vector<float> dst(40 * 40);
    PLQ::CropPatchInto(p, PLQ::PatchRegion{0, 0, 40, 40}, dst.data());
    EXPECT_EQ(dst[0], 1.0f);
    EXPECT_EQ(dst[1], 32767.0f / 16383.0f);  // about 2, passed on unclamped
    EXPECT_EQ(dst[2], 65535.0f / 16383.0f);
}

// C = 3 and K = 2: five floats per pixel, the scaled samples then the two parameters, taken
// from the region's place in the padded source.
TEST(PreProcessValues, ConstantChannelsFollowEachPixel) {
    const int32_t width = 30, height = 20, patch = 40;
    Source src(width, height, 3);
    for (bool is16 : {false, true}) {
        PLQ::NetPatchParam p = nntest::MakeRecord(width, height, patch, 1.0f, 3, is16, false);
        p.inputChannel = 5;
        p.additionalParamChannel = 2;
        p.additionalParam[0] = 0.5f;
        p.additionalParam[1] = -3.0f;
        p.srcBuffer = is16 ? static_cast<void*>(src.s16.data()) : src.s8.data();
        // The region ends at column 62, the last of the padded width.
        const PLQ::PatchRegion r{10, 22, 22 + patch, 10 + patch};
        std::vector<float> dst(patch * patch * 5);
        PLQ::CropPatchInto(p, r, dst.data());
        const float scale = is16 ? 0.00006103888f : 0.003921569f;
        for (int32_t y : {0, 17, patch - 1}) {
            for (int32_t x : {0, 5, patch - 1}) {
                const float* px = &dst[(y * patch + x) * 5];
                // For y = 0, x = 0 this is 10 × 186 + 22 × 3 = 1926; the byte there is 1926 % 251
                // = 169, expected as about 0.663.
                const size_t s = static_cast<size_t>(r.top + y) * src.pitch + (r.left + x) * 3;
                for (int32_t ch = 0; ch < 3; ++ch) {
                    const float sample = is16 ? src.s16[s + ch] : src.s8[s + ch];
                    EXPECT_EQ(px[ch], sample * scale) << "y " << y << " x " << x;
                }
                EXPECT_EQ(px[3], 0.5f);
                // A negative constant outside the sample range shows that parameters are neither
                // scaled nor clamped.
                EXPECT_EQ(px[4], -3.0f);
            }
        }
    }
}

// A quantised network gets only the image channels, rows of patchWidth × C bytes; the rest
// of the tensor (room for the constant channels) is not written.
TEST(PreProcessValues, QuantisedCopiesImageChannelsOnly) {
    const int32_t width = 30, height = 20, patch = 40;
    Source src(width, height, 3);
    PLQ::NetPatchParam p = nntest::MakeRecord(width, height, patch, 1.0f, 3, false, true);
    p.inputChannel = 5;
    p.additionalParamChannel = 2;
    p.srcBuffer = src.s8.data();
    const PLQ::PatchRegion r{12, 20, 20 + patch, 12 + patch};
    std::vector<uint8_t> dst(patch * patch * 5, 0xEE);
    PLQ::CropPatchInto(p, r, dst.data());
    for (int32_t y = 0; y < patch; ++y) {
        ASSERT_EQ(0,
                  std::memcmp(&dst[y * patch * 3], &src.s8[(r.top + y) * src.pitch + r.left * 3], patch * 3))
            << "row " << y;
    }
    // The rows fill 4800 of the 8000 bytes; the last 3200 must still hold the fill.
    EXPECT_TRUE(std::all_of(dst.begin() + patch * patch * 3, dst.end(), [](uint8_t v) { return v == 0xEE; }));
}

}  // namespace
