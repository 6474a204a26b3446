// One 488 x 488 patch of every bundled model through the host NN adapter, on 2 threads: the
// time the NPU thread spends per patch (the pipeline gives up on a run after 1 s, so a
// 2-core phone stand-in must stay far below that). The models are the ones the settings
// templates under config/ name, float and quantised; the counters give the model file size.
//
// Beside each, the anchor BM_ModelPatchOnnxRuntime/<algo>/<variant>: ONNX Runtime on the same
// file and thread count (ort_anchor.js under node, from the onnxruntime-node that
// scripts/bootstrap puts in the cache; skipped when node or the module is missing). The
// anchor's times are measured by the script, one run per iteration, and reported as manual time.
//
// Run alone, on fixed cores (the workers of both runtimes spin after each run and disturb
// anything beside them):
//   ANDROID_LOG_TAGS='*:S' taskset -c 13,14 build/bench/models/bench_models_patch
// VARELO_NN_THREADS overrides the thread count, VARELO_NN_BACKEND=opencv measures the
// fallback backend.
#include <benchmark/benchmark.h>
#include <nnadapter/QeNNAdapter.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AdapterTestUtil.h"

namespace {

const std::string kSource = VARELO_SOURCE_DIR;
constexpr uint32_t kPatch = 488;

struct ModelCase {
    std::string label;  // algorithm / variant
    std::string path;
    uint32_t inC;  // a quantised RGB model takes the image channels only
    uint32_t outC;
    uint32_t ratio;
    uint32_t type;
    std::string inName;
};

std::string Text(const tinyxml2::XMLElement* parent, const char* key) {
    const tinyxml2::XMLElement* e = parent != nullptr ? parent->FirstChildElement(key) : nullptr;
    const char* t = e != nullptr ? e->GetText() : nullptr;
    return t != nullptr ? t : "";
}

// ModelPath of a template is "@VARELO_MODEL_DIR@/<Algo>/": the models of the source tree.
std::string ModelDir(const tinyxml2::XMLElement* root) {
    std::string dir = Text(root, "ModelPath");
    const std::string token = "@VARELO_MODEL_DIR@";
    if (dir.compare(0, token.size(), token) == 0) {
        dir = kSource + "/models" + dir.substr(token.size());
    }
    return dir;
}

void AddLuma(std::vector<ModelCase>& out, const char* algo, const std::string& file) {
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile((kSource + "/config/" + file).c_str()) != tinyxml2::XML_SUCCESS) {
        return;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    const std::string dir = ModelDir(root);
    // The moire file's ImgChannel: 3 for a colour model; without it the one luma channel.
    const std::string img = Text(root, "ImgChannel");
    const uint32_t c = img.empty() ? 1 : static_cast<uint32_t>(std::atoi(img.c_str()));
    out.push_back({std::string(algo) + "/float", dir + Text(root, "ModelName"), c, c, 1, NN_DATA_TYPE_FLOAT32,
                   "input"});
    out.push_back({std::string(algo) + "/quant", dir + Text(root, "ModelNameQuant"), c, c, 1,
                   NN_DATA_TYPE_UINT8, "input"});
}

void AddRgb(std::vector<ModelCase>& out) {
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile((kSource + "/config/rgbSRconfig.xml").c_str()) != tinyxml2::XML_SUCCESS) {
        return;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    const std::string dir = ModelDir(root);
    const uint32_t outC = static_cast<uint32_t>(std::atoi(Text(root, "NetOutputChannel").c_str()));
    for (const char* group : {"TeleQuad", "TeleRemosaic"}) {
        const tinyxml2::XMLElement* g = root->FirstChildElement(group);
        const uint32_t img = static_cast<uint32_t>(std::atoi(Text(g, "ImgChannel").c_str()));
        const uint32_t extra = static_cast<uint32_t>(std::atoi(Text(g, "AdditionalParamChannel").c_str()));
        out.push_back({std::string("rgb-") + group + "/float", dir + Text(g, "FloatModeName"), img + extra,
                       outC, 2, NN_DATA_TYPE_FLOAT32, "Placeholder"});
        out.push_back({std::string("rgb-") + group + "/quant", dir + Text(g, "QuantModeName"), img, outC, 2,
                       NN_DATA_TYPE_UINT8, "Placeholder"});
    }
}

std::vector<ModelCase> BundledModels() {
    std::vector<ModelCase> cases;
    AddLuma(cases, "text", "textSRconfig.xml");
    AddLuma(cases, "moire", "demoire/textSRconfig.xml");
    AddRgb(cases);
    return cases;
}

// A patch of mid-grey with a little structure, so no layer sees only constants.
void FillInput(const nntest::Tensor& t, uint32_t type) {
    for (size_t i = 0; i < t.count(); ++i) {
        const uint32_t r = static_cast<uint32_t>(i * 2654435761u) >> 24;
        if (type == NN_DATA_TYPE_FLOAT32) {
            t.f()[i] = 0.25f + 0.5f * static_cast<float>(r) / 255.0f;
        } else {
            t.u8()[i] = static_cast<uint8_t>(64 + (r & 0x7f));
        }
    }
}

// The model loaded with an input of `inC` channels, run once.
struct Session {
    Session(const ModelCase& k, const std::vector<uint8_t>& bytes, uint32_t inC)
        : in(manager, inC, kPatch, kPatch, k.type, k.inName.c_str()),
          out(manager, k.outC, kPatch * k.ratio, kPatch * k.ratio, k.type, "output") {
        ok = manager.get() != nullptr && manager.Load(bytes) == 0 && in.get() != nullptr &&
             out.get() != nullptr;
        if (ok) {
            FillInput(in, k.type);
            ok = Run();
        }
    }
    bool Run() { return manager.Run(in.get(), out.get()) == 0; }

    nntest::Manager manager;
    nntest::Tensor in;
    nntest::Tensor out;
    bool ok = false;
};

void BM_ModelPatch(benchmark::State& state, ModelCase k) {
    const std::vector<uint8_t> bytes = nntest::ReadBytes(k.path);
    if (bytes.empty()) {
        state.SkipWithError(("cannot read " + k.path).c_str());
        return;
    }
    std::unique_ptr<Session> s(new Session(k, bytes, k.inC));
    if (!s->ok) {
        state.SkipWithError("model does not load or run");
        return;
    }
    for (auto _ : state) {
        if (!s->Run()) {
            state.SkipWithError("run failed");
            break;
        }
    }
    state.counters["KB"] = static_cast<double>(bytes.size()) / 1024.0;
    state.counters["inC"] = static_cast<double>(s->in.count() / (size_t(kPatch) * kPatch));
    state.SetLabel(k.path.substr(kSource.size() + 1));
}

constexpr int kAnchorRuns = 15;

// The per-run times ort_anchor.js gives for the model, empty when it cannot run.
std::vector<double> AnchorTimes(const ModelCase& k, uint32_t inC) {
    const std::string cmd = "node '" + kSource + "/bench/models/ort_anchor.js' '" + k.path + "' " +
                            std::to_string(inC) + " " + std::to_string(kPatch) + " " +
                            std::to_string(kPatch) + " " + std::getenv("VARELO_NN_THREADS") + " " +
                            std::to_string(kAnchorRuns) + " 2>/dev/null";
    std::vector<double> times;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return times;
    }
    double ms = 0.0;
    while (std::fscanf(p, " run %lf", &ms) == 1) {
        times.push_back(ms);
    }
    if (pclose(p) != 0) {
        times.clear();
    }
    return times;
}

void BM_ModelPatchOnnxRuntime(benchmark::State& state, ModelCase k) {
    // ONNX Runtime gets the graph's own float input: a quantised RGB model takes only the
    // image channels, like the adapter's uint8 tensor.
    const std::vector<double> times = AnchorTimes(k, k.inC);
    if (times.empty()) {
        state.SkipWithError("ONNX Runtime anchor not available (node, onnxruntime-node)");
        for (auto _ : state) {
        }
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(times[i++ % times.size()] * 1e-3);
    }
    state.SetLabel(k.path.substr(kSource.size() + 1));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("VARELO_NN_THREADS", "2", 0);
    for (const ModelCase& k : BundledModels()) {
        benchmark::RegisterBenchmark(("BM_ModelPatch/" + k.label).c_str(), BM_ModelPatch, k)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("BM_ModelPatchOnnxRuntime/" + k.label).c_str(),
                                     BM_ModelPatchOnnxRuntime, k)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(kAnchorRuns);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
