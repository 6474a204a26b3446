/*
 * Runs a planned ONNX graph as a list of XNNPACK operators, one entry per plan step. Create makes
 * the operators and decides which activations share memory; Forward sets sizes and pointers when
 * the input's shape changes, fills the input and runs the steps in order; CopyOutput writes the
 * result to the caller's tensor. Activations stay in NHWC order throughout, and OutputDims just
 * reports them as NCHW. A Concat is a shared buffer whose members are written at channel offsets,
 * which is why strides differ from channel counts.
 */
#include "XnnNetwork.h"

#include <nnadapter/QeNNAdapter.h>
#include <pthreadpool.h>
#include <xnnpack.h>

#include <algorithm>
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

// The outcome of the first call is kept for the life of the process, so a failed initialisation is
// not tried again.
bool XnnReady() {
    static const bool ready = xnn_initialize(nullptr) == xnn_status_success;
    return ready;
}

// One pool for every network of the process, made on first use and kept for its life;
// pthreadpool runs one parallel call at a time, so managers on several threads take turns.
// One thread runs on the caller's thread with no pool.
pthreadpool_t Pool() {
    // The thread count is read at the first use and later changes to it have no effect. XNNPACK
    // and pthreadpool take a null pool as an order to work on the calling thread.
    static const pthreadpool_t pool =
        NetworkThreads() > 1 ? pthreadpool_create(static_cast<size_t>(NetworkThreads())) : nullptr;
    return pool;
}

// Serves in two roles: in buffers_ it carries a value's height, width and shape mark, in slots_
// the memory and its capacity. Memory from the aligned new must go back through the matching
// aligned delete, hence the custom deleter.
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
        // Capacity grows and does not shrink: a request for 1000 bytes followed by one for 500
        // keeps the first block. Growing discards the contents and moves the address, so operators
        // that hold pointers into the block must be set up again afterwards.
        bytes += XNN_EXTRA_BYTES;
        if (bytes > capacity) {
            data.reset(new (std::align_val_t(64)) uint8_t[bytes]);  // every step writes before it reads
            capacity = bytes;
        }
    }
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
        case StepKind::DepthToSpace:
            return "depth-to-space";
    }
    return "?";
}

class XnnNetwork : public Network {
  public:
    // buffers_ can take its size from plan_ because plan_ is declared first and so is initialised
    // first; keep that order of members.
    explicit XnnNetwork(Plan plan) : plan_(std::move(plan)), buffers_(plan_.values.size()) {
        profile_ = std::getenv("VARELO_NN_PROFILE") != nullptr;
    }
    // Null entries stand for steps without an operator. active_ is left alone, since it repeats
    // pointers owned by ops_ and packed_.
    ~XnnNetwork() override {
        for (xnn_operator_t op : ops_) {
            if (op != nullptr) {
                xnn_delete_operator(op);
            }
        }
        for (xnn_operator_t op : packed_) {
            if (op != nullptr) {
                xnn_delete_operator(op);
            }
        }
    }
    XnnNetwork(const XnnNetwork&) = delete;
    XnnNetwork& operator=(const XnnNetwork&) = delete;

    // Makes every step's operator (XNNPACK packs the weights), then drops the plan's copies.
    bool Create(std::string* why) {
        // Must come before AssignSlots, which leaves the output without memory when CopyOutput
        // does the shuffle.
        shuffleOut_ = EndsInShuffle();
        AssignSlots();
        for (PlanStep& s : plan_.steps) {
            xnn_operator_t op = nullptr;
            // A null is pushed for a step that needs no operator, so that an index into ops_ or
            // packed_ remains the index of the step.
            if (shuffleOut_ && &s == &plan_.steps.back()) {
                ops_.push_back(nullptr);  // done by CopyOutput
                packed_.push_back(nullptr);
                break;
            }
            // The network's input is already at hand in FillInput, so copying it into the Concat
            // there saves an operator.
            if (s.kind == StepKind::Copy && s.inputs[0] == plan_.input) {
                ops_.push_back(nullptr);  // done by FillInput
                packed_.push_back(nullptr);
                inputCopies_.push_back(static_cast<int>(&s - plan_.steps.data()));
                continue;
            }
            const xnn_status st = CreateOp(s, &op);
            // Stored before the status is looked at, so the destructor owns whatever was made.
            ops_.push_back(op);
            if (st != xnn_status_success) {
                *why = "XNNPACK refuses " + std::string(KindName(s.kind)) + " \"" + s.node + "\" (status " +
                       std::to_string(static_cast<int>(st)) + ")";
                return false;
            }
            // A null packed form is no error: the step then runs in its plain form for every
            // width. It has to be made before the pack arrays below are emptied.
            packed_.push_back(CreatePacked(s));
            s.packWeights = {};
            s.packBias = {};
            s.packWeights8 = {};
            s.packBias32 = {};
            // Swapping with an empty vector releases the memory, which clear() would keep. The
            // step's sizes, pads and strides stay, because Setup needs them for each new input
            // shape.
            std::vector<float>().swap(s.weights);
            std::vector<int8_t>().swap(s.weights8);
            std::vector<float>().swap(s.bias);
            std::vector<int32_t>().swap(s.bias32);
        }
        return true;
    }

    const char* Backend() const override { return "XNNPACK"; }

    // Shares memory between values whose lives do not overlap: each value that has a buffer
    // of its own (a root) lives from the first step that writes it (or its members: the
    // Concat inputs inside it) to the last that reads them; the input from before the first
    // step, the output (or the phases CopyOutput gathers) until after the last. A value takes
    // a slot that no live value holds; slots grow to their largest value at set-up.
    void AssignSlots() {
        // Times run from -1, before the first step, to `end`, after the last. The starting values
        // mean "not written" (first = end, a time the loop below does not reach) and "not read"
        // (last = -2).
        const int steps = static_cast<int>(plan_.steps.size()), end = steps + 1;
        const size_t count = plan_.values.size();
        std::vector<int> first(count, end), last(count, -2);
        auto root = [this](int v) {
            size_t offset = 0;
            return plan_.Root(v, &offset);
        };
        auto written = [&](int v, int t) { first[root(v)] = std::min(first[root(v)], t); };
        auto read = [&](int v, int t) { last[root(v)] = std::max(last[root(v)], t); };
        written(plan_.input, -1);
        read(plan_.input, -1);
        for (int t = 0; t < steps; ++t) {
            const PlanStep& s = plan_.steps[t];
            // FillInput writes this Concat before step 0 runs, so its buffer must be held from
            // time -1. Starting it at t would let an earlier step's value overwrite the copied
            // input.
            const bool byFill = s.kind == StepKind::Copy && s.inputs[0] == plan_.input;
            written(s.output, byFill ? -1 : t);
            for (const int in : s.inputs) {
                read(in, t);
            }
            // Counts the writing step as a use, so an output that nothing reads still holds its
            // slot while it is written.
            read(s.output, t);
        }
        read(plan_.output, end);
        // CopyOutput reads the phases after the last step, so their slot must not be given away
        // before then.
        if (shuffleOut_) {
            read(plan_.steps.back().inputs[0], end);
        }
        slotOf_.assign(count, -1);
        std::vector<int> holder;  // the value each slot holds, -1: free
        // In a chain input, A, B, output with three steps, the input takes slot 0 and A takes slot
        // 1. At step 1 the input is finished and B reuses slot 0; at step 2 the output reuses slot
        // 1. Four values fit in two slots.
        for (int t = -1; t < steps; ++t) {
            for (int& h : holder) {
                // The comparison is strict: a value last read at step 3 gives up its slot at step
                // 4. A step's output therefore does not land on one of its own inputs.
                if (h >= 0 && last[h] < t) {
                    h = -1;
                }
            }
            for (size_t v = 0; v < count; ++v) {
                // Values stored inside another value use that one's slot. The output of a final
                // shuffle has none, because its samples go straight to the caller's tensor.
                const bool own =
                    plan_.values[v].storage < 0 && !(shuffleOut_ && static_cast<int>(v) == plan_.output);
                if (!own || first[v] != t) {
                    continue;
                }
                size_t slot = 0;
                while (slot < holder.size() && holder[slot] >= 0) {
                    ++slot;
                }
                if (slot == holder.size()) {
                    holder.push_back(-1);
                }
                holder[slot] = static_cast<int>(v);
                slotOf_[v] = static_cast<int>(slot);
            }
        }
        slots_.resize(holder.size());
    }

    // Whether the graph's last step is a depth-to-space into the output that nothing else reads,
    // from phases in a buffer of their own: CopyOutput then gathers the phases straight into
    // the output tensor, saving a pass over the largest activation.
    bool EndsInShuffle() const {
        if (plan_.steps.empty() || plan_.steps.back().kind != StepKind::DepthToSpace ||
            plan_.steps.back().output != plan_.output) {
            return false;
        }
        const int phases = plan_.steps.back().inputs[0];
        // CopyOutputRow walks the phases as one dense array, which is wrong if other channels lie
        // between the pixels.
        if (plan_.Stride(phases) != plan_.values[phases].channels) {
            return false;
        }
        // Another step reading the output would need it in memory, where the shortcut does not put
        // it.
        for (size_t i = 0; i + 1 < plan_.steps.size(); ++i) {
            for (const int in : plan_.steps[i].inputs) {
                if (in == plan_.output) {
                    return false;
                }
            }
        }
        return plan_.values[plan_.output].storage < 0;
    }

    bool HasOutput(const std::string& name) const override {
        return name.empty() || name == plan_.outputName;
    }

    // The requested output name is ignored, as the plan has one output; HasOutput is the place
    // where a name is checked. An unnamed input tensor is accepted as the network's input.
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
        // Set-up is repeated just when batch, height or width differ from the last one. The
        // tensor's data type does not matter here, since FillInput writes floats from either type.
        if (!setUp_ || in->n != n_ || in->h != buffers_[plan_.input].h || in->w != buffers_[plan_.input].w) {
            // A failed set-up may already have stored the new size in buffers_. Keeping setUp_
            // false makes the next Forward try again even when its size is the same.
            setUp_ = Setup(in->n, in->h, in->w, error);
            if (!setUp_) {
                return ForwardResult::RunFailed;
            }
        }
        // Has to follow Setup, which may have replaced the memory the input goes to.
        FillInput(in, inQuant);
        for (size_t i = 0; i < ops_.size(); ++i) {
            // Null marks the steps that FillInput has done or CopyOutput will do.
            if (active_[i] == nullptr) {
                continue;
            }
            const auto start =
                profile_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
            const xnn_status st = xnn_run_operator(active_[i], Pool());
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

    // The output's size comes from the shape pass, so it is right even when a final shuffle leaves
    // the output without memory of its own.
    OutputShape OutputDims() const override {
        const Buffer& b = buffers_[plan_.output];
        OutputShape shape;
        shape.count = 4;
        shape.dims[0] = n_;
        shape.dims[1] = plan_.values[plan_.output].channels;
        shape.dims[2] = b.h;
        shape.dims[3] = b.w;
        return shape;
    }

    void CopyOutput(NNTensor* out, const QuantParam& outQuant) const override {
        OutputJob job{this, out, outQuant, nullptr, 1, 0, 0};
        // The output has no slot in this case, so F(plan_.output) must not be called; the phases
        // are the source instead.
        if (shuffleOut_) {
            const int phases = plan_.steps.back().inputs[0];
            job.src = F(phases);
            job.block = plan_.steps.back().block;
            job.inH = buffers_[phases].h;
            job.inW = buffers_[phases].w;
        } else {
            job.src = F(plan_.output);
        }
        // The work is split by rows over the whole batch. Each row writes its own stretch of the
        // tensor, so the threads need no lock.
        pthreadpool_parallelize_1d(Pool(), &XnnNetwork::CopyOutputRow, &job, out->n * out->h, 0);
    }

  private:
    struct OutputJob {
        const XnnNetwork* net;
        NNTensor* out;
        QuantParam quant;
        const float* src;
        size_t block, inH, inW;  // a depth-to-space done on the way (block > 1)
    };

    // One row of the output tensor: copied or quantised, and when the graph ends in a
    // depth-to-space, gathered from the phases that convolution wrote (each input pixel gives
    // `block` neighbouring output pixels of every row phase: block x channels samples in a row).
    static void CopyOutputRow(void* context, size_t row) {
        const OutputJob& j = *static_cast<const OutputJob*>(context);
        const size_t c = j.out->c, rowLen = size_t(j.out->w) * c;
        const bool u8 = j.out->dataType == NN_DATA_TYPE_UINT8;
        // `at` counts samples, not bytes, for both data types.
        auto put = [&](const float* from, size_t at, size_t count) {
            if (u8) {
                QuantizeSamples(from, count, j.quant, j.out->data.get() + at);
            } else {
                std::memcpy(reinterpret_cast<float*>(j.out->data.get()) + at, from, count * sizeof(float));
            }
        };
        if (j.block == 1) {
            put(j.src + row * rowLen, row * rowLen, rowLen);
            return;
        }
        // With block 2 and 3 channels, an input pixel holds 12 samples. Output row 5 of an image
        // reads input row 5 / 2 = 2 and row phase 5 % 2 = 1, which starts 1 * 2 * 3 = 6 samples
        // into each pixel. Every input pixel then gives 6 samples, two output pixels side by side.
        const size_t s = j.block, b = row / j.out->h, y = row % j.out->h;
        const float* phases = j.src + ((b * j.inH + y / s) * j.inW) * s * s * c + (y % s) * s * c;
        for (size_t x = 0; x < j.inW; ++x) {
            put(phases + x * s * s * c, row * rowLen + x * s * c, s * c);
        }
    }

    // The input tensor into the input value, and into the Concats that take it whole.
    void FillInput(const NNTensor* in, const QuantParam& q) {
        // `pixels` counts those of the whole batch, which lie one after another.
        const size_t c = in->c, pixels = in->count / c;
        float* dst = F(plan_.input);
        if (in->dataType == NN_DATA_TYPE_UINT8) {
            // A byte has 256 possible values, so the real values are worked out once and looked up
            // per sample. With scale 0.5 and zero point -128, byte 130 becomes 0.5 * (-128 + 130)
            // = 1.
            float table[256];
            for (int i = 0; i < 256; ++i) {
                table[i] = q.scale * static_cast<float>(q.zeroPoint + i);
            }
            for (size_t i = 0; i < in->count; ++i) {
                dst[i] = table[in->data[i]];
            }
        } else {
            std::memcpy(dst, in->data.get(), in->count * sizeof(float));
        }
        for (const int i : inputCopies_) {
            const PlanStep& s = plan_.steps[i];
            float* copy = F(s.output) + s.channelOffset;
            const size_t stride = plan_.Stride(s.output);
            // Writes the input's channels into their place in each Concat pixel and leaves the
            // rest alone. With 3 channels, stride 8 and offset 5, pixel p fills floats p * 8 + 5
            // to p * 8 + 7.
            for (size_t p = 0; p < pixels; ++p) {
                std::memcpy(copy + p * stride, dst + p * c, c * sizeof(float));
            }
        }
    }

    // The strides cin and cout come from the buffer that holds a value, not from its channel
    // count, so an operator can read or write its slice of a Concat directly. A relu joined to a
    // float step becomes the operator's lower output bound, at no extra pass.
    static xnn_status CreateOp(const PlanStep& s, xnn_operator_t* op, const Plan& plan) {
        const PlanValue& x = plan.values[s.inputs[0]];
        const PlanValue& y = plan.values[s.output];
        const float lo = s.relu ? 0.0f : -INFINITY;
        const size_t cin = plan.Stride(s.inputs[0]), cout = plan.Stride(s.output);
        switch (s.kind) {
            case StepKind::Conv:
                if (x.type == ValueType::F32) {
                    return xnn_create_convolution2d_nhwc_f32(
                        s.padTop, s.padRight, s.padBottom, s.padLeft, s.kernelH, s.kernelW, s.strideH,
                        s.strideW, s.dilationH, s.dilationW, s.groups, s.groupIn, s.groupOut, cin, cout,
                        s.weights.data(), s.bias.empty() ? nullptr : s.bias.data(), lo, INFINITY, 0, op);
                }
                // The int8 form takes a list of weight scales, one per output channel, next to the
                // single scale and zero point of its input and output.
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
                return xnn_create_clamp_nc_f32(x.channels, cin, cout, 0.0f, INFINITY, 0, op);
            // Copies move the stored numbers unchanged and do not rescale, so int8 members must
            // already be in the Concat's quantisation.
            case StepKind::Copy:
                return x.type == ValueType::F32 ? xnn_create_copy_nc_x32(x.channels, cin, cout, 0, op)
                                                : xnn_create_copy_nc_x8(x.channels, cin, cout, 0, op);
            case StepKind::Quantize:
                return xnn_create_convert_nc_f32_qs8(x.channels, cin, cout, y.scale,
                                                     static_cast<int8_t>(y.zeroPoint), -128, 127, 0, op);
            case StepKind::Dequantize:
                return xnn_create_convert_nc_qs8_f32(x.channels, cin, cout, x.scale,
                                                     static_cast<int8_t>(x.zeroPoint), 0, op);
            case StepKind::DepthToSpace:
                return xnn_create_depth_to_space_nhwc_x32(y.channels, cin, cout, s.block, 0, op);
        }
        return xnn_status_invalid_parameter;
    }
    xnn_status CreateOp(const PlanStep& s, xnn_operator_t* op) const { return CreateOp(s, op, plan_); }

    // Output size of a step from its first input's; false when the input is too small.
    static bool OutSize(const PlanStep& s, size_t h, size_t w, size_t* oh, size_t* ow) {
        // A dilated kernel spans dilation * (kernel - 1) + 1 pixels: size 3 with dilation 2 spans
        // 5. For height 8, pads 1 and 1, kernel 3 and stride 2, the result is (10 - 3) / 2 + 1 =
        // 4. The check comes first because these sizes are unsigned and the subtraction would wrap
        // round.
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
        // The convolution's size rule turned round: height 4, stride 2, kernel 4 and no adjustment
        // give 3 * 2 + 3 + 1 = 10, and pads 1 and 1 leave 8. Padding that would take the whole
        // extent is refused, so the result has at least one row and column.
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
        if (s.kind == StepKind::DepthToSpace) {
            *oh = h * s.block;
            *ow = w * s.block;
            return true;
        }
        *oh = h;
        *ow = w;
        return true;
    }

    // Gives value v the size h x w, and the values whose buffer holds it the same; false when
    // one of them has another size already.
    bool Shape(int v, size_t h, size_t w) {
        // Follows the storage links from a member up to its root. The first value shaped in a pass
        // fixes the size of a shared buffer, and later members must match it, since a Concat along
        // channels needs equal heights and widths.
        for (; v >= 0; v = plan_.values[v].storage) {
            Buffer& b = buffers_[v];
            if (b.shaped && (b.h != h || b.w != w)) {
                return false;
            }
            b.h = h;
            b.w = w;
            b.shaped = true;
        }
        return true;
    }

    // Works out every activation's size for the input size that Setup has stored in buffers_,
    // without touching memory. `n` matters just for the byte total.
    bool Shapes(size_t n, std::string* error) {
        const size_t h = buffers_[plan_.input].h, w = buffers_[plan_.input].w;
        // Sizes from the previous input must not count as conflicts in this pass.
        for (Buffer& b : buffers_) {
            b.shaped = false;
        }
        if (!Shape(plan_.input, h, w)) {
            *error = "the input joins activations of another size";
            return false;
        }
        // Relies on the plan listing a step after those that produce its inputs; otherwise a size
        // left from an earlier input would be read here.
        for (const PlanStep& s : plan_.steps) {
            const Buffer& a = buffers_[s.inputs[0]];
            size_t oh = 0, ow = 0;
            if (!OutSize(s, a.h, a.w, &oh, &ow)) {
                *error = "the input is too small for \"" + s.node + "\"";
                return false;
            }
            // The inputs of an Add must match exactly in height and width; nothing is broadcast.
            if (s.kind == StepKind::Add &&
                (buffers_[s.inputs[1]].h != a.h || buffers_[s.inputs[1]].w != a.w)) {
                *error = "\"" + s.node + "\" adds activations of different sizes";
                return false;
            }
            if (!Shape(s.output, oh, ow)) {
                *error = "\"" + s.node + "\" joins activations of different sizes";
                return false;
            }
        }
        // As the adapter's tensors, at most 2 GiB (of every activation together).
        double bytes = 0.0;
        // Summed in double, so huge dimensions cannot wrap round and pass as small. Each buffer
        // counts in full as if none were shared, so the slots together need no more than this
        // total.
        for (size_t v = 0; v < buffers_.size(); ++v) {
            const PlanValue& pv = plan_.values[v];
            const Buffer& b = buffers_[v];
            if (pv.storage < 0) {
                bytes += double(n) * b.h * b.w * pv.channels * ElemBytes(pv.type);
            }
        }
        // Exactly 2 GiB still passes: a 1024 x 1024 activation of 64 float channels takes 256 MiB,
        // so eight of them are accepted and a ninth is refused.
        if (bytes > double(uint64_t(1) << 31)) {
            *error = "the activations would exceed 2 GiB";
            return false;
        }
        return true;
    }

    // Sizes come first, then memory, then operators, since each stage uses the one before. The
    // size limit in Shapes also keeps the size_t products below from overflowing.
    bool Setup(size_t n, size_t h, size_t w, std::string* error) {
        Buffer& input = buffers_[plan_.input];
        input.h = h;
        input.w = w;
        if (!Shapes(n, error)) {
            return false;
        }
        // A slot must hold the largest of the values that take turns in it.
        std::vector<size_t> need(slots_.size(), 0);
        for (size_t v = 0; v < buffers_.size(); ++v) {
            const PlanValue& pv = plan_.values[v];
            if (slotOf_[v] >= 0) {
                const size_t bytes = n * buffers_[v].h * buffers_[v].w * pv.channels * ElemBytes(pv.type);
                need[slotOf_[v]] = std::max(need[slotOf_[v]], bytes);
            }
        }
        // All slots get their final memory before an operator is set up, because SetupOp hands out
        // addresses and a later Reserve could move them.
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].Reserve(need[i]);
        }
        n_ = n;
        active_.assign(ops_.size(), nullptr);
        for (size_t i = 0; i < ops_.size(); ++i) {
            if (ops_[i] == nullptr) {
                continue;
            }
            const PlanStep& s = plan_.steps[i];
            // The packed form reads the width in whole groups: with groups of 8, a width of 640
            // becomes 80 packed pixels, while 641 falls back to the plain operator. The choice is
            // made again for each input shape.
            const bool pack =
                i < packed_.size() && packed_[i] != nullptr && buffers_[s.inputs[0]].w % s.packGroup == 0;
            active_[i] = pack ? packed_[i] : ops_[i];
            if (SetupOp(s, active_[i], n, pack ? s.packGroup : 1) != xnn_status_success) {
                *error = "XNNPACK cannot set up \"" + plan_.steps[i].node + "\" for this input";
                return false;
            }
        }
        return true;
    }

    // Where value v starts: its channel offset in the buffer that holds it.
    uint8_t* Ptr(int v) const {
        // Root gives the offset in channels, so it is scaled by the element size: channel 5 of a
        // float buffer starts at byte 20. The root must have a slot, and the address holds until
        // that slot grows.
        size_t offset = 0;
        const int root = plan_.Root(v, &offset);
        return slots_[slotOf_[root]].data.get() + offset * ElemBytes(plan_.values[v].type);
    }
    float* F(int v) const { return reinterpret_cast<float*>(Ptr(v)); }
    int8_t* S8(int v) const { return reinterpret_cast<int8_t*>(Ptr(v)); }

    // The column-packed form of a one-channel convolution (PlanStep::packGroup), when its input
    // and output have buffers of their own; null otherwise.
    xnn_operator_t CreatePacked(const PlanStep& s) const {
        // With one channel and stride 1, neighbouring pixels of a row are adjacent samples, so g
        // of them can be read as a single pixel of g channels. The output needs the same lack of
        // gaps: with g = 8 and 16 output channels, one packed pixel has 128 channels, which are 8
        // ordinary pixels in a row.
        const int x = s.inputs[0], y = s.output;
        if (s.packGroup == 0 || plan_.Stride(x) != 1 || plan_.Stride(y) != plan_.values[y].channels) {
            return nullptr;
        }
        const size_t g = s.packGroup, out = plan_.values[y].channels * g;
        const PlanValue& xv = plan_.values[x];
        const PlanValue& yv = plan_.values[y];
        xnn_operator_t op = nullptr;
        xnn_status st;
        if (xv.type == ValueType::F32) {
            st = xnn_create_convolution2d_nhwc_f32(
                s.padTop, s.packPadRight, s.padBottom, s.packPadLeft, s.kernelH, s.packKernelW, 1, 1, 1, 1, 1,
                g, out, g, out, s.packWeights.data(), s.packBias.empty() ? nullptr : s.packBias.data(),
                s.relu ? 0.0f : -INFINITY, INFINITY, 0, &op);
        } else {
            st = xnn_create_convolution2d_nhwc_qc8(
                s.padTop, s.packPadRight, s.padBottom, s.packPadLeft, s.kernelH, s.packKernelW, 1, 1, 1, 1, 1,
                g, out, g, out, static_cast<int8_t>(xv.zeroPoint), xv.scale, s.packScales.data(),
                s.packWeights8.data(), s.packBias32.empty() ? nullptr : s.packBias32.data(),
                static_cast<int8_t>(yv.zeroPoint), yv.scale, -128, 127, 0, &op);
        }
        // A refusal by XNNPACK just leaves the step without its packed form; the plain operator
        // was already made.
        return st == xnn_status_success ? op : nullptr;
    }

    // `pack`: the width is read in groups of that many pixels (the packed form).
    xnn_status SetupOp(const PlanStep& s, xnn_operator_t op, size_t n, size_t pack) {
        // Gives the operator its size and addresses without running it. The addresses stay in the
        // operator, so a new input shape or moved memory calls for another set-up.
        const int a = s.inputs[0], y = s.output;
        const Buffer& ab = buffers_[a];
        const bool f32 = plan_.values[a].type == ValueType::F32;
        pthreadpool_t pool = Pool();
        // The operators that treat each pixel by itself take batch, height and width as one flat
        // run of pixels.
        const size_t pixels = n * ab.h * ab.w;
        switch (s.kind) {
            case StepKind::Conv:
                return f32 ? xnn_setup_convolution2d_nhwc_f32(op, n, ab.h, ab.w / pack, F(a), F(y), pool)
                           : xnn_setup_convolution2d_nhwc_qc8(op, n, ab.h, ab.w / pack, S8(a), S8(y), pool);
            case StepKind::Deconv:
                return xnn_setup_deconvolution2d_nhwc_f32(op, n, ab.h, ab.w, s.adjustH, s.adjustW, F(a), F(y),
                                                          pool);
            case StepKind::Add: {
                // This operator has no pixel stride, so it treats both inputs and the output as
                // dense arrays.
                const size_t shape[4] = {n, ab.h, ab.w, plan_.values[a].channels};
                const int b = s.inputs[1];
                return f32 ? xnn_setup_add_nd_f32(op, 4, shape, 4, shape, F(a), F(b), F(y), pool)
                           : xnn_setup_add_nd_qs8(op, 4, shape, 4, shape, S8(a), S8(b), S8(y), pool);
            }
            case StepKind::Clamp:
                return xnn_setup_clamp_nc_f32(op, pixels, F(a), F(y), pool);
            case StepKind::Copy:
                // Ptr already includes y's own offset within its root; channelOffset then selects
                // this input's place within y. It counts floats in the first form and bytes in the
                // second, one element per channel either way.
                return f32 ? xnn_setup_copy_nc_x32(op, pixels, F(a), F(y) + s.channelOffset, pool)
                           : xnn_setup_copy_nc_x8(op, pixels, Ptr(a), Ptr(y) + s.channelOffset, pool);
            case StepKind::Quantize:
                return xnn_setup_convert_nc_f32_qs8(op, pixels, F(a), S8(y), pool);
            case StepKind::Dequantize:
                return xnn_setup_convert_nc_qs8_f32(op, pixels, S8(a), F(y), pool);
            case StepKind::DepthToSpace:
                return xnn_setup_depth_to_space_nhwc_x32(op, n, ab.h, ab.w, F(a), F(y), pool);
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
        // A convolution does its work per output pixel, a deconvolution per input pixel. A 3 x 3
        // convolution from 32 to 64 channels with a 100 x 100 output makes 100 * 100 * 64 * 32 * 9
        // = 184,320,000, shown as 0.184 GMAC. Other kinds of step show 0.
        double macs = 0.0;
        if (s.kind == StepKind::Conv) {
            macs = double(n_) * y.h * y.w * s.groupOut * s.groups * s.groupIn * s.kernelH * s.kernelW;
        } else if (s.kind == StepKind::Deconv) {
            macs = double(n_) * a.h * a.w * s.groups * s.groupIn * s.groupOut * s.kernelH * s.kernelW;
        }
        // Millions of operations per millisecond equal billions per second, hence the factor 1e-6:
        // 184.32 million in 2 ms print as 92.2 GMAC/s. A time of zero prints a rate of 0 and
        // avoids the division.
        NN_LOGI("profile: step %zu %s%s%s \"%s\" %zux%zux%zu -> %zux%zux%zu: %.3f ms, %.3f GMAC, %.1f GMAC/s",
                i, KindName(s.kind), plan_.values[s.inputs[0]].type == ValueType::QS8 ? " int8" : "",
                s.relu ? "+relu" : "", s.node.c_str(), a.h, a.w, plan_.values[s.inputs[0]].channels, y.h, y.w,
                plan_.values[s.output].channels, ms, macs * 1e-9, ms > 0 ? macs * 1e-6 / ms : 0.0);
    }

    Plan plan_;
    std::vector<Buffer> buffers_;  // one per value: its size (the data lives in its slot)
    std::vector<Buffer> slots_;    // the memory the values share
    std::vector<int> slotOf_;      // per value with a buffer of its own, else -1
    // One entry per step, owned here; null where FillInput or CopyOutput does the work.
    std::vector<xnn_operator_t> ops_;
    std::vector<xnn_operator_t> packed_;  // the packed form of a step, or null
    std::vector<xnn_operator_t> active_;  // the form each step runs in for the set-up input
    std::vector<int> inputCopies_;        // Concat copies of the input, made by FillInput
    // The batch size of the last set-up; the matching height and width are in the input's entry of
    // buffers_.
    size_t n_ = 0;
    bool setUp_ = false;
    bool profile_ = false;
    bool shuffleOut_ = false;
};

}  // namespace

// Gives null when XNNPACK cannot start, the graph cannot be planned or an operator is refused.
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
    // When Create stops half-way, leaving the function destroys the network, and its destructor
    // deletes the operators made so far.
    if (!net->Create(why)) {
        return nullptr;
    }
    return net;
}

}  // namespace nnhost
