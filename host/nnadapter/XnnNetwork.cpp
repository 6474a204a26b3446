#include "XnnNetwork.h"

#include <nnadapter/QeNNAdapter.h>
#include <pthreadpool.h>
#include <xnnpack.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AdapterLog.h"
#include "AdapterThreads.h"
#include "HostTensor.h"
#include "TensorLayout.h"
#include "XnnPlan.h"

namespace nnhost {
namespace {

bool XnnReady() {
    static const bool ready = xnn_initialize(nullptr) == xnn_status_success;
    return ready;
}

// One pool for every network of the process, made on first use and kept for its life;
// pthreadpool runs one parallel call at a time, so managers on several threads take turns.
// One thread runs on the caller's thread with no pool.
pthreadpool_t Pool() {
    static const pthreadpool_t pool =
        NetworkThreads() > 1 ? pthreadpool_create(static_cast<size_t>(NetworkThreads())) : nullptr;
    return pool;
}

struct Buffer {
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<uint8_t[], Free> data;
    size_t capacity = 0;
    size_t h = 0, w = 0;
    bool shaped = false;

    // XNNPACK kernels may read XNN_EXTRA_BYTES past the end of a buffer.
    void Reserve(size_t bytes) {
        bytes += XNN_EXTRA_BYTES;
        if (bytes > capacity) {
            data.reset(new (std::align_val_t(64)) uint8_t[bytes]());
            capacity = bytes;
        }
    }
    float* F() const { return reinterpret_cast<float*>(data.get()); }
    int8_t* S8() const { return reinterpret_cast<int8_t*>(data.get()); }
};

size_t ElemBytes(ValueType t) {
    return t == ValueType::F32 ? 4 : 1;
}

const char* KindName(StepKind k) {
    switch (k) {
        case StepKind::Conv:
            return "conv";
        case StepKind::Deconv:
            return "deconv";
        case StepKind::Add:
            return "add";
        case StepKind::Clamp:
            return "relu";
        case StepKind::Copy:
            return "concat";
        case StepKind::Quantize:
            return "quantize";
        case StepKind::Dequantize:
            return "dequantize";
    }
    return "?";
}

class XnnNetwork : public Network {
  public:
    explicit XnnNetwork(Plan plan) : plan_(std::move(plan)), buffers_(plan_.values.size()) {
        profile_ = std::getenv("VARELO_NN_PROFILE") != nullptr;
    }
    ~XnnNetwork() override {
        for (xnn_operator_t op : ops_) {
            if (op != nullptr) {
                xnn_delete_operator(op);
            }
        }
    }
    XnnNetwork(const XnnNetwork&) = delete;
    XnnNetwork& operator=(const XnnNetwork&) = delete;

    // Makes every step's operator (XNNPACK packs the weights), then drops the plan's copies.
    bool Create(std::string* why) {
        for (PlanStep& s : plan_.steps) {
            xnn_operator_t op = nullptr;
            const xnn_status st = CreateOp(s, &op);
            ops_.push_back(op);
            if (st != xnn_status_success) {
                *why = "XNNPACK refuses " + std::string(KindName(s.kind)) + " \"" + s.node + "\" (status " +
                       std::to_string(static_cast<int>(st)) + ")";
                return false;
            }
            std::vector<float>().swap(s.weights);
            std::vector<int8_t>().swap(s.weights8);
            std::vector<float>().swap(s.bias);
            std::vector<int32_t>().swap(s.bias32);
        }
        return true;
    }

    const char* Backend() const override { return "XNNPACK"; }

    bool HasOutput(const std::string& name) const override {
        return name.empty() || name == plan_.outputName;
    }

    ForwardResult Forward(const NNTensor* in, const QuantParam& inQuant, const std::string&,
                          std::string* error) override {
        if (!in->name.empty() && in->name != plan_.inputName) {
            *error = "the network's input is \"" + plan_.inputName + "\"";
            return ForwardResult::BindFailed;
        }
        const PlanValue& iv = plan_.values[plan_.input];
        if (in->c != iv.channels) {
            *error = "the network takes " + std::to_string(iv.channels) + " channels";
            setUp_ = false;
            return ForwardResult::RunFailed;
        }
        if (!setUp_ || in->n != n_ || in->h != buffers_[plan_.input].h || in->w != buffers_[plan_.input].w) {
            setUp_ = Setup(in->n, in->h, in->w, error);
            if (!setUp_) {
                return ForwardResult::RunFailed;
            }
        }
        float* dst = buffers_[plan_.input].F();
        if (in->dataType == NN_DATA_TYPE_UINT8) {
            float table[256];
            for (int i = 0; i < 256; ++i) {
                table[i] = inQuant.scale * static_cast<float>(inQuant.zeroPoint + i);
            }
            for (size_t i = 0; i < in->count; ++i) {
                dst[i] = table[in->data[i]];
            }
        } else {
            std::memcpy(dst, in->data.get(), in->count * sizeof(float));
        }
        for (size_t i = 0; i < ops_.size(); ++i) {
            const auto start =
                profile_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
            const xnn_status st = xnn_run_operator(ops_[i], Pool());
            if (st != xnn_status_success) {
                *error = "XNNPACK failed to run \"" + plan_.steps[i].node + "\"";
                return ForwardResult::RunFailed;
            }
            if (profile_) {
                LogStep(i, std::chrono::steady_clock::now() - start);
            }
        }
        return ForwardResult::Ok;
    }

    std::vector<size_t> OutputDims() const override {
        const Buffer& b = buffers_[plan_.output];
        return {n_, plan_.values[plan_.output].channels, b.h, b.w};
    }

    void CopyOutput(NNTensor* out, const QuantParam& outQuant) const override {
        const float* src = buffers_[plan_.output].F();
        if (out->dataType == NN_DATA_TYPE_UINT8) {
            for (size_t i = 0; i < out->count; ++i) {
                out->data[i] = QuantizeSample(src[i], outQuant);
            }
        } else {
            std::memcpy(out->data.get(), src, out->count * sizeof(float));
        }
    }

  private:
    static xnn_status CreateOp(const PlanStep& s, xnn_operator_t* op, const Plan& plan) {
        const PlanValue& x = plan.values[s.inputs[0]];
        const PlanValue& y = plan.values[s.output];
        const float lo = s.relu ? 0.0f : -INFINITY;
        const size_t cin = s.groupIn * s.groups, cout = s.groupOut * s.groups;
        switch (s.kind) {
            case StepKind::Conv:
                if (x.type == ValueType::F32) {
                    return xnn_create_convolution2d_nhwc_f32(
                        s.padTop, s.padRight, s.padBottom, s.padLeft, s.kernelH, s.kernelW, s.strideH,
                        s.strideW, s.dilationH, s.dilationW, s.groups, s.groupIn, s.groupOut, cin, cout,
                        s.weights.data(), s.bias.empty() ? nullptr : s.bias.data(), lo, INFINITY, 0, op);
                }
                return xnn_create_convolution2d_nhwc_qc8(
                    s.padTop, s.padRight, s.padBottom, s.padLeft, s.kernelH, s.kernelW, s.strideH, s.strideW,
                    s.dilationH, s.dilationW, s.groups, s.groupIn, s.groupOut, cin, cout,
                    static_cast<int8_t>(x.zeroPoint), x.scale, s.weightScales.data(), s.weights8.data(),
                    s.bias32.empty() ? nullptr : s.bias32.data(), static_cast<int8_t>(y.zeroPoint), y.scale,
                    -128, 127, 0, op);
            case StepKind::Deconv:
                return xnn_create_deconvolution2d_nhwc_f32(
                    s.padTop, s.padRight, s.padBottom, s.padLeft, s.kernelH, s.kernelW, s.strideH, s.strideW,
                    s.dilationH, s.dilationW, s.groups, s.groupIn, s.groupOut, cin, cout, s.weights.data(),
                    s.bias.empty() ? nullptr : s.bias.data(), lo, INFINITY, 0, op);
            case StepKind::Add: {
                if (x.type == ValueType::F32) {
                    return xnn_create_add_nd_f32(lo, INFINITY, 0, op);
                }
                const PlanValue& b = plan.values[s.inputs[1]];
                return xnn_create_add_nd_qs8(static_cast<int8_t>(x.zeroPoint), x.scale,
                                             static_cast<int8_t>(b.zeroPoint), b.scale,
                                             static_cast<int8_t>(y.zeroPoint), y.scale, -128, 127, 0, op);
            }
            case StepKind::Clamp:
                return xnn_create_clamp_nc_f32(x.channels, x.channels, x.channels, 0.0f, INFINITY, 0, op);
            case StepKind::Copy:
                return x.type == ValueType::F32
                           ? xnn_create_copy_nc_x32(x.channels, x.channels, y.channels, 0, op)
                           : xnn_create_copy_nc_x8(x.channels, x.channels, y.channels, 0, op);
            case StepKind::Quantize:
                return xnn_create_convert_nc_f32_qs8(x.channels, x.channels, x.channels, y.scale,
                                                     static_cast<int8_t>(y.zeroPoint), -128, 127, 0, op);
            case StepKind::Dequantize:
                return xnn_create_convert_nc_qs8_f32(x.channels, x.channels, x.channels, x.scale,
                                                     static_cast<int8_t>(x.zeroPoint), 0, op);
        }
        return xnn_status_invalid_parameter;
    }
    xnn_status CreateOp(const PlanStep& s, xnn_operator_t* op) const { return CreateOp(s, op, plan_); }

    // Output size of a step from its first input's; false when the input is too small.
    static bool OutSize(const PlanStep& s, size_t h, size_t w, size_t* oh, size_t* ow) {
        if (s.kind == StepKind::Conv) {
            const size_t kh = s.dilationH * (s.kernelH - 1) + 1, kw = s.dilationW * (s.kernelW - 1) + 1;
            const size_t ph = h + s.padTop + s.padBottom, pw = w + s.padLeft + s.padRight;
            if (ph < kh || pw < kw) {
                return false;
            }
            *oh = (ph - kh) / s.strideH + 1;
            *ow = (pw - kw) / s.strideW + 1;
            return true;
        }
        if (s.kind == StepKind::Deconv) {
            const size_t fh = (h - 1) * s.strideH + s.adjustH + s.dilationH * (s.kernelH - 1) + 1;
            const size_t fw = (w - 1) * s.strideW + s.adjustW + s.dilationW * (s.kernelW - 1) + 1;
            if (fh <= size_t(s.padTop) + s.padBottom || fw <= size_t(s.padLeft) + s.padRight) {
                return false;
            }
            *oh = fh - s.padTop - s.padBottom;
            *ow = fw - s.padLeft - s.padRight;
            return true;
        }
        *oh = h;
        *ow = w;
        return true;
    }

    bool Shapes(size_t n, std::string* error) {
        for (size_t v = 0; v < buffers_.size(); ++v) {
            buffers_[v].shaped = static_cast<int>(v) == plan_.input;
        }
        for (const PlanStep& s : plan_.steps) {
            const Buffer& a = buffers_[s.inputs[0]];
            size_t oh = 0, ow = 0;
            if (!OutSize(s, a.h, a.w, &oh, &ow)) {
                *error = "the input is too small for \"" + s.node + "\"";
                return false;
            }
            if (s.kind == StepKind::Add &&
                (buffers_[s.inputs[1]].h != a.h || buffers_[s.inputs[1]].w != a.w)) {
                *error = "\"" + s.node + "\" adds activations of different sizes";
                return false;
            }
            Buffer& out = buffers_[s.output];
            if (out.shaped && (out.h != oh || out.w != ow)) {
                *error = "\"" + s.node + "\" joins activations of different sizes";
                return false;
            }
            out.h = oh;
            out.w = ow;
            out.shaped = true;
        }
        for (size_t v = 0; v < buffers_.size(); ++v) {
            const PlanValue& pv = plan_.values[v];
            const Buffer& b = buffers_[v];
            const double bytes = double(n) * b.h * b.w * pv.channels * ElemBytes(pv.type);
            if (bytes > double(uint64_t(1) << 32)) {
                *error = "the activations would exceed 4 GiB";
                return false;
            }
        }
        return true;
    }

    bool Setup(size_t n, size_t h, size_t w, std::string* error) {
        Buffer& input = buffers_[plan_.input];
        input.h = h;
        input.w = w;
        if (!Shapes(n, error)) {
            return false;
        }
        for (size_t v = 0; v < buffers_.size(); ++v) {
            const PlanValue& pv = plan_.values[v];
            buffers_[v].Reserve(n * buffers_[v].h * buffers_[v].w * pv.channels * ElemBytes(pv.type));
        }
        n_ = n;
        for (size_t i = 0; i < ops_.size(); ++i) {
            if (SetupOp(plan_.steps[i], ops_[i], n) != xnn_status_success) {
                *error = "XNNPACK cannot set up \"" + plan_.steps[i].node + "\" for this input";
                return false;
            }
        }
        return true;
    }

    xnn_status SetupOp(const PlanStep& s, xnn_operator_t op, size_t n) {
        const Buffer& a = buffers_[s.inputs[0]];
        const Buffer& y = buffers_[s.output];
        const PlanValue& x = plan_.values[s.inputs[0]];
        const bool f32 = x.type == ValueType::F32;
        pthreadpool_t pool = Pool();
        const size_t pixels = n * a.h * a.w;
        switch (s.kind) {
            case StepKind::Conv:
                return f32 ? xnn_setup_convolution2d_nhwc_f32(op, n, a.h, a.w, a.F(), y.F(), pool)
                           : xnn_setup_convolution2d_nhwc_qc8(op, n, a.h, a.w, a.S8(), y.S8(), pool);
            case StepKind::Deconv:
                return xnn_setup_deconvolution2d_nhwc_f32(op, n, a.h, a.w, s.adjustH, s.adjustW, a.F(), y.F(),
                                                          pool);
            case StepKind::Add: {
                const size_t shape[4] = {n, a.h, a.w, x.channels};
                const Buffer& b = buffers_[s.inputs[1]];
                return f32 ? xnn_setup_add_nd_f32(op, 4, shape, 4, shape, a.F(), b.F(), y.F(), pool)
                           : xnn_setup_add_nd_qs8(op, 4, shape, 4, shape, a.S8(), b.S8(), y.S8(), pool);
            }
            case StepKind::Clamp:
                return xnn_setup_clamp_nc_f32(op, pixels, a.F(), y.F(), pool);
            case StepKind::Copy:
                return f32 ? xnn_setup_copy_nc_x32(op, pixels, a.F(), y.F() + s.channelOffset, pool)
                           : xnn_setup_copy_nc_x8(op, pixels, a.data.get(), y.data.get() + s.channelOffset,
                                                  pool);
            case StepKind::Quantize:
                return xnn_setup_convert_nc_f32_qs8(op, pixels, a.F(), y.S8(), pool);
            case StepKind::Dequantize:
                return xnn_setup_convert_nc_qs8_f32(op, pixels, a.S8(), y.F(), pool);
        }
        return xnn_status_invalid_parameter;
    }

    // One line per step and run, switched on by VARELO_NN_PROFILE: the step's time and its
    // multiply-accumulates, for choosing layers by their real cost.
    void LogStep(size_t i, std::chrono::steady_clock::duration took) const {
        const PlanStep& s = plan_.steps[i];
        const Buffer& a = buffers_[s.inputs[0]];
        const Buffer& y = buffers_[s.output];
        const double ms = std::chrono::duration<double, std::milli>(took).count();
        double macs = 0.0;
        if (s.kind == StepKind::Conv) {
            macs = double(n_) * y.h * y.w * s.groupOut * s.groups * s.groupIn * s.kernelH * s.kernelW;
        } else if (s.kind == StepKind::Deconv) {
            macs = double(n_) * a.h * a.w * s.groups * s.groupIn * s.groupOut * s.kernelH * s.kernelW;
        }
        NN_LOGI("profile: step %zu %s%s%s \"%s\" %zux%zux%zu -> %zux%zux%zu: %.3f ms, %.3f GMAC, %.1f GMAC/s",
                i, KindName(s.kind), plan_.values[s.inputs[0]].type == ValueType::QS8 ? " int8" : "",
                s.relu ? "+relu" : "", s.node.c_str(), a.h, a.w, plan_.values[s.inputs[0]].channels, y.h, y.w,
                plan_.values[s.output].channels, ms, macs * 1e-9, ms > 0 ? macs * 1e-6 / ms : 0.0);
    }

    Plan plan_;
    std::vector<Buffer> buffers_;  // one per value
    std::vector<xnn_operator_t> ops_;
    size_t n_ = 0;
    bool setUp_ = false;
    bool profile_ = false;
};

}  // namespace

std::unique_ptr<Network> MakeXnnNetwork(const std::vector<uint8_t>& bytes, std::string* why) {
    if (!XnnReady()) {
        *why = "XNNPACK does not run on this processor";
        return nullptr;
    }
    Plan plan;
    if (!BuildPlan(bytes.data(), bytes.size(), &plan, why)) {
        return nullptr;
    }
    auto net = std::make_unique<XnnNetwork>(std::move(plan));
    if (!net->Create(why)) {
        return nullptr;
    }
    return net;
}

}  // namespace nnhost
