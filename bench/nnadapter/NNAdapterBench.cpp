// Speed of the host NN adapter: a model load served from the network cache against the
// first load of the same bytes, and model runs on one 488 x 488 patch.
//
// Run alone (the backends' workers spin after each run and disturb anything beside them):
//   ANDROID_LOG_TAGS='*:S' build/bench/nnadapter/bench_nnadapter
// VARELO_NN_THREADS sets the adapter's thread count (default here: 4), VARELO_NN_BACKEND=opencv
// measures the fallback backend.
#include <benchmark/benchmark.h>
#include <nnadapter/QeNNAdapter.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NNAdapterTestHooks.h"

namespace {

std::vector<uint8_t> ReadModel(const char* rel) {
    std::ifstream in(std::string(VARELO_SOURCE_DIR) + "/models/" + rel, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

NNModelManagerHandle MakeManager() {
    ManagerConfig config;
    std::memset(&config, 0, sizeof(config));
    config.param0 = 8;
    config.param1 = 1;
    config.param2 = 1;
    return NNModelManagerCreateWithConfig(&config);
}

int Load(NNModelManagerHandle m, const std::vector<uint8_t>& bytes) {
    ModelLoadConfig config;
    std::memset(&config, 0, sizeof(config));
    config.modelName = "bench";
    config.modelData = bytes.data();
    config.modelSize = static_cast<uint32_t>(bytes.size());
    config.magic = NN_MODEL_LOAD_MAGIC;
    config.param0 = 1;
    config.param1 = 2;
    config.param2 = 1;
    config.param3 = 1;
    return NNModelLoadFromBuffer(m, &config, 1);
}

NNTensorHandle MakeTensor(NNModelManagerHandle m, uint32_t c, uint32_t h, uint32_t w, uint32_t type,
                          const char* name) {
    TensorConfig config;
    std::memset(&config, 0, sizeof(config));
    config.n = 1;
    config.c = c;
    config.w = w;
    config.h = h;
    config.dataType = type;
    config.name = name;
    return NNTensorBufferCreateWithConfig(m, &config);
}

const char* const kLoadModels[] = {"TextSR/text_enhance_fp.bin", "test/upscale2x_conv.bin"};

// The first load of a model: the cache is emptied before every iteration.
void BM_LoadFirst(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ReadModel(kLoadModels[state.range(0)]);
    NNModelManagerHandle m = MakeManager();
    for (auto _ : state) {
        state.PauseTiming();
        NNModelUnload(m);
        NNAdapterTestClearCache();
        state.ResumeTiming();
        if (Load(m, bytes) != 0) {
            state.SkipWithError("load failed");
            break;
        }
    }
    NNModelManagerDestroy(m);
    state.SetLabel(kLoadModels[state.range(0)]);
}
BENCHMARK(BM_LoadFirst)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The load once the model is cached: the same manager loads the model again, as the
// first load's manager would on the next frame.
void BM_LoadCached(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ReadModel(kLoadModels[state.range(0)]);
    NNModelManagerHandle m = MakeManager();
    Load(m, bytes);
    for (auto _ : state) {
        if (Load(m, bytes) != 0) {
            state.SkipWithError("load failed");
            break;
        }
    }
    NNModelManagerDestroy(m);
    state.SetLabel(kLoadModels[state.range(0)]);
}
BENCHMARK(BM_LoadCached)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// What the library does per frame around the model: a new manager, the cached load, the
// unload and the manager's destruction.
void BM_FrameCycleCached(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ReadModel(kLoadModels[state.range(0)]);
    {
        NNModelManagerHandle warm = MakeManager();
        Load(warm, bytes);
        NNModelManagerDestroy(warm);
    }
    for (auto _ : state) {
        NNModelManagerHandle m = MakeManager();
        if (Load(m, bytes) != 0) {
            state.SkipWithError("load failed");
            break;
        }
        NNModelUnload(m);
        NNModelManagerDestroy(m);
    }
    state.SetLabel(kLoadModels[state.range(0)]);
}
BENCHMARK(BM_FrameCycleCached)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

struct RunCase {
    const char* model;
    const char* input;
    uint32_t inC;
    uint32_t outC;
    uint32_t ratio;
    uint32_t type;
};
const RunCase kRunCases[] = {
    {"TextSR/text_enhance_fp.bin", "input", 1, 1, 1, NN_DATA_TYPE_FLOAT32},
    {"TextSR/text_enhance_quant.bin", "input", 1, 1, 1, NN_DATA_TYPE_UINT8},
    {"RgbSR/rgb_superResolution_fp.bin", "Placeholder", 6, 3, 2, NN_DATA_TYPE_FLOAT32},
    {"test/upscale2x_conv.bin", "Placeholder", 6, 3, 2, NN_DATA_TYPE_FLOAT32},
};

// One 488 x 488 patch through the network, tensors converted both ways.
void BM_Run(benchmark::State& state) {
    const RunCase& k = kRunCases[state.range(0)];
    const uint32_t size = 488;
    NNModelManagerHandle m = MakeManager();
    NNTensorHandle in = MakeTensor(m, k.inC, size, size, k.type, k.input);
    NNTensorHandle out = MakeTensor(m, k.outC, size * k.ratio, size * k.ratio, k.type, "output");
    if (Load(m, ReadModel(k.model)) != 0 || in == nullptr || out == nullptr) {
        state.SkipWithError("setup failed");
        return;
    }
    const size_t elemSize = k.type == NN_DATA_TYPE_FLOAT32 ? 4 : 1;
    std::memset(NNTensorBufferGetData(in), 0x3c, size_t(k.inC) * size * size * elemSize);
    for (auto _ : state) {
        if (NNModelRun(m, "", &in, 1, &out, 1, 1000) != 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    NNTensorBufferDestroy(in);
    NNTensorBufferDestroy(out);
    NNModelManagerDestroy(m);
    state.SetLabel(k.model);
}
BENCHMARK(BM_Run)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("VARELO_NN_THREADS", "4", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
