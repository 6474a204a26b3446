// Runs of the host adapter: exact identity (float and quantised), the NHWC layout of the
// tensors against the network's NCHW, and quantisation taken from the model's metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "AdapterTestUtil.h"

namespace {

using nntest::Manager;
using nntest::ReadModel;
using nntest::Tensor;

TEST(AdapterRun, FloatIdentityGivesBackTheInputExactly) {
    struct Case {
        const char* model;
        uint32_t c, h, w;
    };
    const Case cases[] = {
        {"test/identity_1ch_fp.bin", 1, 37, 53},
        {"test/identity_1ch_fp.bin", 1, 488, 488},
        {"test/identity_1ch_fp.bin", 1, 19, 7},
        {"test/identity_3ch_fp.bin", 3, 5, 11},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-2.0f, 3.0f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.model);
        Manager m;
        ASSERT_EQ(0, m.Load(ReadModel(k.model)));
        Tensor in(m, k.c, k.h, k.w, NN_DATA_TYPE_FLOAT32, "input");
        Tensor out(m, k.c, k.h, k.w, NN_DATA_TYPE_FLOAT32, "output");
        for (size_t i = 0; i < in.count(); ++i) {
            in.f()[i] = dist(rng);
        }
        ASSERT_EQ(0, m.Run(in.get(), out.get()));
        for (size_t i = 0; i < in.count(); ++i) {
            ASSERT_EQ(in.f()[i], out.f()[i]) << "element " << i;
        }
    }
}

// The upscaling network copies image channel i of source pixel (y, x) to output pixels
// (2y + dy, 2x + dx) and ignores the parameter channels, so any mix-up of NHWC and NCHW
// (channels, rows or columns) shows up as a wrong sample.
TEST(AdapterRun, UpscaleReadsAndWritesInterleavedChannels) {
    const uint32_t h = 9, w = 13;
    for (const char* model : {"test/upscale2x_rgb_fp.bin"}) {
        SCOPED_TRACE(model);
        Manager m;
        ASSERT_EQ(0, m.Load(ReadModel(model)));
        Tensor in(m, 6, h, w, NN_DATA_TYPE_FLOAT32, "Placeholder");
        Tensor out(m, 3, 2 * h, 2 * w, NN_DATA_TYPE_FLOAT32, "output");
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                float* px = in.f() + (y * w + x) * 6;
                for (int c = 0; c < 3; ++c) {
                    px[c] = float(y * 1000 + x * 10 + c);
                }
                px[3] = 0.75f;  // parameter channels
                px[4] = 5.0f;
                px[5] = -3.0f;
            }
        }
        ASSERT_EQ(0, m.Run(in.get(), out.get()));
        for (uint32_t y = 0; y < 2 * h; ++y) {
            for (uint32_t x = 0; x < 2 * w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(float((y / 2) * 1000 + (x / 2) * 10 + c), out.f()[(y * 2 * w + x) * 3 + c])
                        << "y " << y << " x " << x << " c " << c;
                }
            }
        }
    }
}

// The camera library feeds uint8 samples unchanged and de-quantises the output as
// scale * (zeroPoint + q), then multiplies by 255 and truncates.
TEST(AdapterRun, QuantisedIdentityRoundTripsEverySample) {
    for (const char* model : {"test/identity_1ch_quant.bin"}) {
        SCOPED_TRACE(model);
        Manager m;
        ASSERT_EQ(0, m.Load(ReadModel(model)));
        Tensor in(m, 1, 16, 17, NN_DATA_TYPE_UINT8, "input");
        Tensor out(m, 1, 16, 17, NN_DATA_TYPE_UINT8, "output");
        for (size_t i = 0; i < in.count(); ++i) {
            in.u8()[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
        }
        in.u8()[0] = 0;
        in.u8()[1] = 255;
        ASSERT_EQ(0, m.Run(in.get(), out.get()));

        int32_t zp = -1;
        float scale = 0.0f;
        ASSERT_EQ(0, m.Quant(out.get(), &zp, &scale));
        EXPECT_EQ(0, zp);
        EXPECT_EQ(1.0f / 255.0f, scale);
        for (size_t i = 0; i < in.count(); ++i) {
            ASSERT_EQ(in.u8()[i], out.u8()[i]) << "element " << i;
            float real = scale * static_cast<float>(zp + out.u8()[i]);
            ASSERT_EQ(int(in.u8()[i]), int(real * 255.0f)) << "element " << i;
        }
    }
}

TEST(AdapterRun, QuantisationComesFromTheModelMetadata) {
    Manager m;
    ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_quant_custom.bin")));
    Tensor in(m, 1, 1, 256, NN_DATA_TYPE_UINT8, "input");
    Tensor out(m, 1, 1, 256, NN_DATA_TYPE_UINT8, "output");
    int32_t zp = 99;
    float scale = 0.0f;
    ASSERT_EQ(0, m.Quant(out.get(), &zp, &scale));
    EXPECT_EQ(-10, zp);
    EXPECT_EQ(0.007843138f, scale);
    ASSERT_EQ(0, m.Quant(in.get(), &zp, &scale));
    EXPECT_EQ(0, zp);
    EXPECT_EQ(0.003921569f, scale);

    for (int i = 0; i < 256; ++i) {
        in.u8()[i] = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(0, m.Run(in.get(), out.get()));
    for (int i = 0; i < 256; ++i) {
        // q = round(x / scale) - zeroPoint, inverse of real = scale * (zeroPoint + q).
        float x = 0.003921569f * float(i);
        int expected = int(std::nearbyint(x / 0.007843138f)) + 10;
        ASSERT_EQ(expected, out.u8()[i]) << "sample " << i;
        float real = 0.007843138f * float(-10 + out.u8()[i]);
        ASSERT_NEAR(x, real, 0.5f * 0.007843138f + 1e-6f) << "sample " << i;
    }
}

// Saturation of the quantised output: values beyond the range clamp to 0 and 255.
TEST(AdapterRun, QuantisedOutputSaturates) {
    Manager m;
    ASSERT_EQ(0, m.Load(ReadModel("test/identity_1ch_fp.bin")));
    Tensor in(m, 1, 1, 4, NN_DATA_TYPE_FLOAT32, "input");
    Tensor out(m, 1, 1, 4, NN_DATA_TYPE_UINT8, "output");
    const float values[4] = {-0.5f, 2.0f, NAN, 0.25f};
    std::copy(values, values + 4, in.f());
    ASSERT_EQ(0, m.Run(in.get(), out.get()));
    EXPECT_EQ(0, out.u8()[0]);
    EXPECT_EQ(255, out.u8()[1]);
    EXPECT_EQ(0, out.u8()[2]);
    EXPECT_EQ(64, out.u8()[3]);  // 63.75
}

TEST(AdapterRun, BatchOfTwoKeepsImagesApart) {
    Manager m;
    ASSERT_EQ(0, m.Load(ReadModel("test/identity_3ch_fp.bin")));
    Tensor in(m, 3, 2, 3, NN_DATA_TYPE_FLOAT32, "input", 2);
    Tensor out(m, 3, 2, 3, NN_DATA_TYPE_FLOAT32, "output", 2);
    for (size_t i = 0; i < in.count(); ++i) {
        in.f()[i] = float(i);
    }
    ASSERT_EQ(0, m.Run(in.get(), out.get()));
    for (size_t i = 0; i < in.count(); ++i) {
        ASSERT_EQ(float(i), out.f()[i]);
    }
}

}  // namespace
