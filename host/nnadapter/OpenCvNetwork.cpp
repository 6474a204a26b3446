/*
 * Runs a model through OpenCV's DNN module behind the Network interface. Forward converts the NHWC
 * input tensor into an NCHW float blob, binds it under the tensor's name and keeps the resulting
 * Mat. OutputDims and CopyOutput then read that Mat, so they describe the latest successful run,
 * and CopyOutput relies on the caller having checked OutputDims first.
 */
#include "OpenCvNetwork.h"

#include <nnadapter/QeNNAdapter.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "AdapterLog.h"
#include "HostTensor.h"
#include "TensorLayout.h"

namespace nnhost {
namespace {

class OpenCvNetwork : public Network {
  public:
    explicit OpenCvNetwork(cv::dnn::Net net) : net_(std::move(net)) {}

    const char* Backend() const override { return "OpenCV DNN"; }

    // OpenCV's getLayerId reports an unknown name with a negative id. The cast is there because it
    // is not callable on a const Net.
    bool HasOutput(const std::string& name) const override {
        return name.empty() || const_cast<cv::dnn::Net&>(net_).getLayerId(name) >= 0;
    }

    // Binding and running have separate try blocks so that the caller can tell a wrong input name
    // from a failure inside the network. An exception from OpenCV ends here as a result code.
    ForwardResult Forward(const NNTensor* in, const QuantParam& inQuant, const std::string& outName,
                          std::string* error) override {
        FillInput(in, inQuant);
        try {
            net_.setInput(input_, in->name);
        } catch (const cv::Exception& e) {
            *error = OneLine(e.what());
            return ForwardResult::BindFailed;
        }
        try {
            result_ = net_.forward(outName);
        } catch (const cv::Exception& e) {
            *error = OneLine(e.what());
            return ForwardResult::RunFailed;
        }
        return ForwardResult::Ok;
    }

    // A result that is not single-channel float, has gaps between rows or has too many dimensions
    // reports count 0. CopyOutput reads from one float pointer straight through, so it needs these
    // conditions to hold.
    OutputShape OutputDims() const override {
        OutputShape shape;
        if (result_.type() != CV_32F || !result_.isContinuous() || result_.dims > OutputShape::kMaxDims) {
            return shape;
        }
        shape.count = result_.dims;
        for (int i = 0; i < result_.dims; ++i) {
            shape.dims[i] = static_cast<size_t>(result_.size[i]);
        }
        return shape;
    }

    void CopyOutput(NNTensor* out, const QuantParam& outQuant) const override {
        const Shape s{out->n, out->c, out->h, out->w};
        if (out->dataType == NN_DATA_TYPE_UINT8) {
            NchwToNhwcQuant(result_.ptr<float>(), s, outQuant, out->data.get());
        } else {
            NchwToNhwc(result_.ptr<float>(), s, reinterpret_cast<float*>(out->data.get()));
        }
    }

  private:
    // Converts the input tensor into the reused NCHW blob.
    void FillInput(const NNTensor* in, const QuantParam& q) {
        const int dims[4] = {static_cast<int>(in->n), static_cast<int>(in->c), static_cast<int>(in->h),
                             static_cast<int>(in->w)};
        // The blob is allocated again just when a dimension differs from the last input's.
        if (input_.dims != 4 || input_.size[0] != dims[0] || input_.size[1] != dims[1] ||
            input_.size[2] != dims[2] || input_.size[3] != dims[3]) {
            input_.create(4, dims, CV_32F);
        }
        const Shape s{in->n, in->c, in->h, in->w};
        float* dst = input_.ptr<float>();
        if (in->dataType == NN_DATA_TYPE_UINT8) {
            NhwcToNchwDequant(in->data.get(), s, q, dst);
        } else {
            NhwcToNchw(reinterpret_cast<const float*>(in->data.get()), s, dst);
        }
    }

    cv::dnn::Net net_;
    cv::Mat input_;   // NCHW float blob, reused while the input shape stays the same
    cv::Mat result_;  // the last output
};

}  // namespace

std::unique_ptr<Network> MakeOpenCvNetwork(const std::vector<uint8_t>& bytes) {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (net.empty()) {
        return nullptr;
    }
    return std::make_unique<OpenCvNetwork>(std::move(net));
}

}  // namespace nnhost
