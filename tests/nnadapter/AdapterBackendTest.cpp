// The adapter's two backends against each other: XNNPACK (the default) and OpenCV DNN
// (VARELO_NN_BACKEND=opencv, and the fallback for graphs XNNPACK does not take) give the same
// outputs on every test model and every bundled model, and the load log names the backend.
#include <gtest/gtest.h>
#include <onnx/onnx_pb.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AdapterTestUtil.h"
#include "LogCapture.h"

namespace {

using nntest::Manager;
using nntest::ReadModel;
using nntest::Tensor;

constexpr int kInfo = 4;  // ANDROID_LOG_INFO

struct ModelCase {
    const char* file;
    uint32_t inC, outC, ratio, type;
    const char* inName;
    uint32_t levels = 2;  // stride-2 levels: the input's sides are multiples of 2^levels
};

// A backend chosen through the environment for the scope (the adapter reads it at each load).
class Backend {
  public:
    explicit Backend(const char* name) {
        if (const char* old = getenv("VARELO_NN_BACKEND")) {
            old_ = old;
            had_ = true;
        }
        setenv("VARELO_NN_BACKEND", name, 1);
    }
    ~Backend() { had_ ? setenv("VARELO_NN_BACKEND", old_.c_str(), 1) : unsetenv("VARELO_NN_BACKEND"); }

  private:
    std::string old_;
    bool had_ = false;
};

// A page-like input: bright ground, dark strokes and soft edges, different in every channel.
void Fill(const Tensor& t, uint32_t type) {
    for (size_t i = 0; i < t.count(); ++i) {
        const uint32_t r = static_cast<uint32_t>(i * 2654435761u) >> 24;
        const float v = (i / 7) % 5 == 0 ? 0.1f + 0.2f * r / 255.0f : 0.8f + 0.15f * r / 255.0f;
        if (type == NN_DATA_TYPE_FLOAT32) {
            t.f()[i] = v;
        } else {
            t.u8()[i] = static_cast<uint8_t>(std::lround(v * 255.0f));
        }
    }
}

// The model's output on the fixed input, as floats (uint8 outputs as their codes), and the
// load log.
std::vector<float> RunOn(const std::vector<uint8_t>& bytes, const ModelCase& k, const char* backend,
                         std::string* log) {
    Backend b(backend);
    vtest::LogCapture cap;
    NNAdapterTestClearCache();
    Manager m;
    // Multiples of 2^levels, not of 2^(levels + 1): 36 x 44 for two levels, 72 x 88 for three.
    const uint32_t h = 9u << k.levels, w = 11u << k.levels;
    Tensor in(m, k.inC, h, w, k.type, k.inName);
    Tensor out(m, k.outC, h * k.ratio, w * k.ratio, k.type, "output");
    EXPECT_EQ(0, m.Load(bytes, k.file));
    Fill(in, k.type);
    EXPECT_EQ(0, m.Run(in.get(), out.get()));
    *log = cap.Dump();
    std::vector<float> r(out.count());
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = k.type == NN_DATA_TYPE_FLOAT32 ? out.f()[i] : static_cast<float>(out.u8()[i]);
    }
    return r;
}

// Float outputs agree to 2e-5 (summation order); 8-bit outputs to 2 codes, with at most 1 %
// of samples off by more than one: the runtimes requantise with other rounding (XNNPACK in
// fixed point, OpenCV in float), so a layer's code can differ by one at a rounding edge.
void ExpectSameOutputs(const std::vector<uint8_t>& bytes, const ModelCase& k) {
    SCOPED_TRACE(k.file);
    std::string fastLog, cvLog;
    const std::vector<float> fast = RunOn(bytes, k, "xnnpack", &fastLog);
    const std::vector<float> cv = RunOn(bytes, k, "opencv", &cvLog);
    EXPECT_NE(std::string::npos, fastLog.find("runs on XNNPACK")) << fastLog;
    EXPECT_NE(std::string::npos, cvLog.find("runs on OpenCV DNN")) << cvLog;
    ASSERT_EQ(fast.size(), cv.size());
    double worst = 0.0;
    size_t offByMore = 0;
    for (size_t i = 0; i < fast.size(); ++i) {
        const double d = std::fabs(double(fast[i]) - double(cv[i]));
        worst = std::max(worst, d);
        offByMore += d > 1.0;
    }
    if (k.type == NN_DATA_TYPE_FLOAT32) {
        EXPECT_LE(worst, 2e-5);
    } else {
        EXPECT_LE(worst, 2.0);
        EXPECT_LE(offByMore, fast.size() / 100);
    }
}

constexpr uint32_t kF = NN_DATA_TYPE_FLOAT32, kU = NN_DATA_TYPE_UINT8;

TEST(AdapterBackends, TestModelsAgree) {
    const ModelCase cases[] = {
        {"test/identity_1ch_fp.bin", 1, 1, 1, kF, "input"},
        {"test/identity_3ch_fp.bin", 3, 3, 1, kF, "input"},
        {"test/identity_1ch_quant.bin", 1, 1, 1, kU, "input"},
        {"test/identity_1ch_quant_custom.bin", 1, 1, 1, kU, "input"},
        {"test/upscale2x_rgb_fp.bin", 6, 3, 2, kF, "Placeholder"},
        {"test/upscale2x_rgb_quant.bin", 3, 3, 2, kU, "Placeholder"},
        {"test/upscale2x_conv.bin", 6, 3, 2, kF, "Placeholder"},
        {"test/fixed_5ms.bin", 1, 1, 1, kF, "input"},
    };
    for (const ModelCase& k : cases) {
        ExpectSameOutputs(ReadModel(k.file), k);
    }
}

TEST(AdapterBackends, BundledModelsAgree) {
    const ModelCase cases[] = {
        {"TextSR/text_enhance_fp.bin", 1, 1, 1, kF, "input"},
        {"TextSR/text_enhance_quant.bin", 1, 1, 1, kU, "input"},
        {"DeMoire/demoire_fp.bin", 1, 1, 1, kF, "input"},
        {"DeMoire/demoire_quant.bin", 1, 1, 1, kU, "input"},
        {"DeMoire/demoire_rgb_fp.bin", 3, 3, 1, kF, "input", 3},
        {"DeMoire/demoire_rgb_quant.bin", 3, 3, 1, kU, "input", 3},
        {"RgbSR/rgb_superResolution_fp.bin", 6, 3, 2, kF, "Placeholder"},
        {"RgbSR/rgb_superResolution_quant.bin", 3, 3, 2, kU, "Placeholder"},
        {"RgbSR/rgb_superResolution_tele_remosaic_fp.bin", 6, 3, 2, kF, "Placeholder"},
        {"RgbSR/rgb_superResolution_tele_remosaic_quant.bin", 3, 3, 2, kU, "Placeholder"},
    };
    for (const ModelCase& k : cases) {
        ExpectSameOutputs(ReadModel(k.file), k);
    }
}

// A graph XNNPACK does not take runs on OpenCV DNN, and the load log says why.
TEST(AdapterBackends, UnsupportedGraphFallsBackToOpenCv) {
    const std::vector<uint8_t> plain = ReadModel("test/identity_1ch_fp.bin");
    onnx::ModelProto model;
    ASSERT_TRUE(model.ParseFromArray(plain.data(), static_cast<int>(plain.size())));
    onnx::AttributeProto* pad = model.mutable_graph()->mutable_node(0)->add_attribute();
    pad->set_name("auto_pad");
    pad->set_type(onnx::AttributeProto::STRING);
    pad->set_s("SAME_UPPER");  // a 1x1 kernel: still the identity
    std::string bytes;
    ASSERT_TRUE(model.SerializeToString(&bytes));

    vtest::LogCapture cap;
    NNAdapterTestClearCache();
    Manager m;
    ASSERT_EQ(0, m.Load(std::vector<uint8_t>(bytes.begin(), bytes.end()), "same-upper"));
    EXPECT_TRUE(cap.Has(
        "model \"same-upper\" runs on OpenCV DNN: XNNPACK does not take it: auto_pad SAME_UPPER", kInfo))
        << cap.Dump();
    Tensor in(m, 1, 5, 7, kF, "input");
    Tensor out(m, 1, 5, 7, kF, "output");
    in.f()[12] = 0.75f;
    ASSERT_EQ(0, m.Run(in.get(), out.get()));
    EXPECT_EQ(0.75f, out.f()[12]);
}

}  // namespace
