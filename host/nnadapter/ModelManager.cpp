#include "ModelManager.h"

#include <nnadapter/QeNNAdapter.h>

#include <chrono>
#include <cinttypes>
#include <thread>

#include "AdapterLog.h"
#include "HostTensor.h"
#include "NNAdapterTestHooks.h"
#include "TensorLayout.h"

namespace nnhost {
namespace {

void Release(NNModelManager* m) {
    if (m->model) {
        m->model->Release(m->net);
    }
    m->model.reset();
    m->net = cv::dnn::Net();
    m->modelName.clear();
    m->runs = 0;
}

std::string ShapeText(const NNTensor* t) {
    return "[" + std::to_string(t->n) + "," + std::to_string(t->h) + "," + std::to_string(t->w) + "," +
           std::to_string(t->c) + "]";
}

// Converts the input tensor into the reused NCHW blob.
void FillInput(NNModelManager* m, const NNTensor* in) {
    const int dims[4] = {static_cast<int>(in->n), static_cast<int>(in->c), static_cast<int>(in->h),
                         static_cast<int>(in->w)};
    if (m->input.dims != 4 || m->input.size[0] != dims[0] || m->input.size[1] != dims[1] ||
        m->input.size[2] != dims[2] || m->input.size[3] != dims[3]) {
        m->input.create(4, dims, CV_32F);
    }
    const Shape s{in->n, in->c, in->h, in->w};
    float* dst = m->input.ptr<float>();
    if (in->dataType == NN_DATA_TYPE_UINT8) {
        NhwcToNchwDequant(in->data.get(), s, m->model->Options().QuantFor(in->name), dst);
    } else {
        NhwcToNchw(reinterpret_cast<const float*>(in->data.get()), s, dst);
    }
}

bool OutputFits(const cv::Mat& out, const NNTensor* t) {
    return out.type() == CV_32F && out.dims == 4 && out.isContinuous() &&
           static_cast<uint32_t>(out.size[0]) == t->n && static_cast<uint32_t>(out.size[1]) == t->c &&
           static_cast<uint32_t>(out.size[2]) == t->h && static_cast<uint32_t>(out.size[3]) == t->w;
}

std::string BlobShapeText(const cv::Mat& out) {
    std::string s = "[";
    for (int i = 0; i < out.dims; ++i) {
        s += (i ? "," : "") + std::to_string(out.size[i]);
    }
    return s + "] (NCHW)";
}

}  // namespace

int LoadModel(NNModelManager* m, const char* name, const uint8_t* data, size_t size, bool* parsed) {
    Release(m);
    std::string error;
    bool added = false;
    std::shared_ptr<CachedModel> model;
    bool parsedNow = false;
    cv::dnn::Net net;
    try {
        model = FindOrAddModel(data, size, &added, &error);
        if (model) {
            net = model->Acquire(&parsedNow);
        }
    } catch (const cv::Exception& e) {
        error = "OpenCV cannot read it: " + OneLine(e.what());
        model.reset();
    }
    if (!model) {
        NN_LOGE("NNModelLoadFromBuffer: model \"%s\" (%zu bytes): %s", name, size, error.c_str());
        return NN_STATUS_BAD_MODEL;
    }
    m->net = net;
    m->model = std::move(model);
    m->modelName = name;
    *parsed = added || parsedNow;
    return NN_STATUS_OK;
}

int UnloadModel(NNModelManager* m) {
    if (!m->model) {
        return NN_STATUS_OK;  // nothing loaded: nothing to do
    }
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
    const uint64_t run = ++m->runs;
    if (options.failRun != 0 && run == options.failRun) {
        NN_LOGE("NNModelRun: model \"%s\": injected failure of run %" PRIu64, m->modelName.c_str(), run);
        return NN_STATUS_INJECTED_FAILURE;
    }

    if (!out->name.empty() && m->net.getLayerId(out->name) < 0) {
        NN_LOGE("NNModelRun: model \"%s\" has no output \"%s\"", m->modelName.c_str(), out->name.c_str());
        return NN_STATUS_BIND_FAILED;
    }
    FillInput(m, in);
    try {
        m->net.setInput(m->input, in->name);
    } catch (const cv::Exception& e) {
        NN_LOGE("NNModelRun: model \"%s\" has no input \"%s\": %s", m->modelName.c_str(), in->name.c_str(),
                OneLine(e.what()).c_str());
        return NN_STATUS_BIND_FAILED;
    }
    cv::Mat result;
    try {
        result = m->net.forward(out->name);
    } catch (const cv::Exception& e) {
        NN_LOGE("NNModelRun: model \"%s\" cannot take input \"%s\" %s (NHWC): %s", m->modelName.c_str(),
                in->name.c_str(), ShapeText(in).c_str(), OneLine(e.what()).c_str());
        return NN_STATUS_RUN_FAILED;
    }
    if (!OutputFits(result, out)) {
        NN_LOGE("NNModelRun: model \"%s\" gives output %s, tensor \"%s\" is %s (NHWC)", m->modelName.c_str(),
                BlobShapeText(result).c_str(), out->name.c_str(), ShapeText(out).c_str());
        return NN_STATUS_SHAPE_MISMATCH;
    }
    const Shape s{out->n, out->c, out->h, out->w};
    if (out->dataType == NN_DATA_TYPE_UINT8) {
        NchwToNhwcQuant(result.ptr<float>(), s, options.QuantFor(out->name), out->data.get());
    } else {
        NchwToNhwc(result.ptr<float>(), s, reinterpret_cast<float*>(out->data.get()));
    }

    if (options.delayMs != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
    }
    if (options.runMs != 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(options.runMs));
    }
    return NN_STATUS_OK;
}

int QueryQuant(NNModelManager* m, const NNTensor* tensor, QuantParam* out) {
    if (!m->model) {
        NN_LOGE("NNSendRequestCmd: no model loaded");
        return NN_STATUS_NO_MODEL;
    }
    *out = m->model->Options().QuantFor(tensor->name);
    return NN_STATUS_OK;
}

}  // namespace nnhost
