/*
 * Loads, runs and unloads one model per manager, using networks borrowed from the model cache.
 * LoadModel takes a network, and UnloadModel or the next load gives it back. RunModel checks the
 * output name, runs the network, checks the output shape and only then copies the result into the
 * caller's tensor. The functions take no lock themselves, so the caller has to hold the manager's
 * mutex.
 */
#include "ModelManager.h"

#include <nnadapter/QeNNAdapter.h>

#include <chrono>
#include <cinttypes>
#include <opencv2/core.hpp>
#include <thread>

#include "AdapterLog.h"
#include "HostTensor.h"
#include "NNAdapterTestHooks.h"

namespace nnhost {
namespace {

// Hands the network back before dropping the model, because this may be the last reference to it.
// With nothing loaded it only resets the fields, so a second call is harmless.
void Release(NNModelManager* m) {
    if (m->model) {
        m->model->Release(std::move(m->net));
    }
    m->model.reset();
    m->net.reset();
    m->modelName.clear();
    m->runs = 0;
}

std::string ShapeText(const NNTensor* t) {
    return "[" + std::to_string(t->n) + "," + std::to_string(t->h) + "," + std::to_string(t->w) + "," +
           std::to_string(t->c) + "]";
}

// The network reports NCHW while the tensor is stored as NHWC, so the fields are compared by
// meaning: dims [1,3,4,6] fit a tensor with n=1, c=3, h=4, w=6, which ShapeText prints as
// [1,4,6,3].
bool OutputFits(const OutputShape& s, const NNTensor* t) {
    return s.count == 4 && s.dims[0] == t->n && s.dims[1] == t->c && s.dims[2] == t->h && s.dims[3] == t->w;
}

std::string DimsText(const OutputShape& s) {
    std::string text = "[";
    for (int i = 0; i < s.count; ++i) {
        text += (i ? "," : "") + std::to_string(s.dims[i]);
    }
    return text + "] (NCHW)";
}

}  // namespace

int LoadModel(NNModelManager* m, const char* name, const uint8_t* data, size_t size, bool* parsed) {
    // Releasing first lets a reload of the same bytes reuse the network this manager just gave
    // back. It also means that a failed load leaves the manager empty.
    Release(m);
    std::string error;
    bool added = false;
    std::shared_ptr<CachedModel> model;
    bool parsedNow = false;
    std::unique_ptr<Network> net;
    try {
        model = FindOrAddModel(data, size, &added, &error);
        if (model) {
            net = model->Acquire(&parsedNow);
        }
    } catch (const cv::Exception& e) {
        error = "OpenCV cannot read it: " + OneLine(e.what());
        // Acquire can throw after FindOrAddModel has succeeded, so the model is dropped to reach
        // the failure path below.
        model.reset();
    }
    if (!model) {
        NN_LOGE("NNModelLoadFromBuffer: model \"%s\" (%zu bytes): %s", name, size, error.c_str());
        return NN_STATUS_BAD_MODEL;
    }
    // A newly added model's first network already waits in its idle list, so Acquire can report
    // parsedNow as false and added has to be tested too. Loads served from the cache log nothing
    // here.
    if (added || parsedNow) {
        const std::string why = model->FallbackReason();
        if (why.empty()) {
            NN_LOGI("model \"%s\" runs on %s", name, net->Backend());
        } else {
            NN_LOGI("model \"%s\" runs on %s: XNNPACK does not take it: %s", name, net->Backend(),
                    why.c_str());
        }
    }
    m->net = std::move(net);
    m->model = std::move(model);
    m->modelName = name;
    *parsed = added || parsedNow;
    return NN_STATUS_OK;
}

int UnloadModel(NNModelManager* m) {
    if (!m->model) {
        return NN_STATUS_OK;  // nothing loaded: nothing to do
    }
    // The flag and the name are copied first, since Release clears the name and may destroy the
    // options along with the model.
    const bool fail = m->model->Options().failUnload;
    const std::string name = m->modelName;
    Release(m);
    if (fail) {
        NN_LOGE("NNModelUnload: model \"%s\": injected unload failure", name.c_str());
        return NN_STATUS_INJECTED_FAILURE;
    }
    return NN_STATUS_OK;
}

int RunModel(NNModelManager* m, NNTensor* in, NNTensor* out) {
    if (!m->model) {
        NN_LOGE("NNModelRun: no model loaded");
        return NN_STATUS_NO_MODEL;
    }
    const auto start = std::chrono::steady_clock::now();
    const ModelOptions& options = m->model->Options();
    // Counted before the checks below, so a run that fails to bind uses up a number too. With
    // failRun 3, the third run since the load fails and the fourth goes ahead.
    const uint64_t run = ++m->runs;
    if (options.failRun != 0 && run == options.failRun) {
        NN_LOGE("NNModelRun: model \"%s\": injected failure of run %" PRIu64, m->modelName.c_str(), run);
        return NN_STATUS_INJECTED_FAILURE;
    }

    // Checked before Forward, so a wrong output name costs no inference.
    if (!m->net->HasOutput(out->name)) {
        NN_LOGE("NNModelRun: model \"%s\" has no output \"%s\"", m->modelName.c_str(), out->name.c_str());
        return NN_STATUS_BIND_FAILED;
    }
    std::string error;
    switch (m->net->Forward(in, options.QuantFor(in->name), out->name, &error)) {
        case ForwardResult::Ok:
            break;
        case ForwardResult::BindFailed:
            NN_LOGE("NNModelRun: model \"%s\" has no input \"%s\": %s", m->modelName.c_str(),
                    in->name.c_str(), error.c_str());
            return NN_STATUS_BIND_FAILED;
        case ForwardResult::RunFailed:
            NN_LOGE("NNModelRun: model \"%s\" cannot take input \"%s\" %s (NHWC): %s", m->modelName.c_str(),
                    in->name.c_str(), ShapeText(in).c_str(), error.c_str());
            return NN_STATUS_RUN_FAILED;
    }
    const OutputShape dims = m->net->OutputDims();
    // Tested before CopyOutput, so a tensor of the wrong shape is never written.
    if (!OutputFits(dims, out)) {
        NN_LOGE("NNModelRun: model \"%s\" gives output %s, tensor \"%s\" is %s (NHWC)", m->modelName.c_str(),
                DimsText(dims).c_str(), out->name.c_str(), ShapeText(out).c_str());
        return NN_STATUS_SHAPE_MISMATCH;
    }
    m->net->CopyOutput(out, options.QuantFor(out->name));

    if (options.delayMs != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
    }
    // The minimum counts from the start and includes the delay above. With delayMs 5 and runMs 20,
    // 8 ms of work ends at 20 ms; 18 ms of work ends at 23 ms, as the deadline has already passed.
    if (options.runMs != 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(options.runMs));
    }
    return NN_STATUS_OK;
}

// A tensor name without metadata still succeeds and gets the default scale and zero point.
int QueryQuant(NNModelManager* m, const NNTensor* tensor, QuantParam* out) {
    if (!m->model) {
        NN_LOGE("NNSendRequestCmd: no model loaded");
        return NN_STATUS_NO_MODEL;
    }
    *out = m->model->Options().QuantFor(tensor->name);
    return NN_STATUS_OK;
}

}  // namespace nnhost
