/*
 * Turns a serialized ONNX model into a plan: a list of values (activations with channel count,
 * type and quantisation) and a list of steps over them. BuildPlan parses the bytes and hands the
 * graph to a Builder, which registers the graph input and then converts the nodes in order,
 * finding inputs through a map from names to value ids. A node may give no step, one or several.
 * Later nodes also change earlier results: a Relu can fold into a previous step, and a Concat can
 * move its inputs into its own buffer. The first node a handler refuses ends the build with a
 * reason.
 */
#include "XnnPlan.h"

#include <onnx/onnx_pb.h>

#include <climits>
#include <map>

#include "OnnxTensors.h"

namespace nnhost {
namespace {

class Builder {
  public:
    // Readers are gathered before any node is converted, because Relu and InPlace must know of
    // readers that come later in the graph. A name read twice by one node counts twice.
    Builder(const onnx::GraphProto& g, Plan* plan) : g_(g), k_(g), plan_(plan) {
        for (const onnx::NodeProto& n : g.node()) {
            for (const std::string& in : n.input()) {
                ++consumers_[in];
                readers_[in].push_back(n.op_type());
            }
        }
        for (const onnx::ValueInfoProto& out : g.output()) {
            ++consumers_[out.name()];
        }
    }

    // Relies on the topological node order that ONNX requires: an activation must be in names_
    // before a node reads it. An empty why_ means that no handler gave a reason, so the operator
    // itself is reported.
    bool Run(std::string* why) {
        if (!Io(why)) {
            return false;
        }
        for (const onnx::NodeProto& n : g_.node()) {
            if (!Node(n)) {
                *why = why_.empty() ? "operator " + n.op_type() + " is not supported" : why_;
                *why += " (node \"" + NodeName(n) + "\")";
                return false;
            }
        }
        // The output's name may be an alias made by Identity or a folded Relu, and then leads to
        // the value of an earlier step.
        auto out = names_.find(plan_->outputName);
        if (out == names_.end() || plan_->values[out->second].type != ValueType::F32) {
            *why = "the output is not a float activation";
            return false;
        }
        plan_->output = out->second;
        return true;
    }

  private:
    static std::string NodeName(const onnx::NodeProto& n) {
        return !n.name().empty() ? n.name() : (n.output_size() ? n.output(0) : n.op_type());
    }

    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }

    // Models may list their initializers among the graph inputs, so constants are left out before
    // counting. Of the shape, rank 4 and a positive channel count are demanded; batch, height and
    // width are not looked at.
    bool Io(std::string* why) {
        std::vector<const onnx::ValueInfoProto*> inputs;
        for (const onnx::ValueInfoProto& in : g_.input()) {
            if (!k_.Has(in.name())) {
                inputs.push_back(&in);
            }
        }
        if (inputs.size() != 1 || g_.output_size() != 1) {
            *why = "the graph has more than one input or output";
            return false;
        }
        const onnx::TypeProto::Tensor& t = inputs[0]->type().tensor_type();
        if (t.elem_type() != onnx::TensorProto::FLOAT || t.shape().dim_size() != 4 ||
            !t.shape().dim(1).has_dim_value() || t.shape().dim(1).dim_value() <= 0) {
            *why = "the input is not a float NCHW tensor with a fixed channel count";
            return false;
        }
        PlanValue v;
        v.channels = static_cast<size_t>(t.shape().dim(1).dim_value());
        plan_->inputName = inputs[0]->name();
        plan_->outputName = g_.output(0).name();
        plan_->input = Add(plan_->inputName, v);
        return true;
    }

    // The id is the index in values, from which nothing is removed, so ids stay valid while
    // references from V may dangle after an Add. v may itself be such a reference, as when Relu
    // passes V(x); push_back copes with that.
    int Add(const std::string& name, const PlanValue& v) {
        plan_->values.push_back(v);
        const int id = static_cast<int>(plan_->values.size()) - 1;
        names_[name] = id;
        return id;
    }

    // The activation `name` (no constant), or -1.
    int Activation(const onnx::NodeProto& n, int index) {
        // A missing input gives -1 just as a constant does. V has no bounds check, so handlers
        // must test for -1 before they use the id.
        if (index >= n.input_size()) {
            return -1;
        }
        auto it = names_.find(n.input(index));
        return it == names_.end() ? -1 : it->second;
    }

    const PlanValue& V(int id) const { return plan_->values[id]; }

    PlanStep Step(StepKind kind, const onnx::NodeProto& n, std::vector<int> inputs) {
        PlanStep s;
        s.kind = kind;
        s.node = NodeName(n);
        s.inputs = std::move(inputs);
        return s;
    }

    void Emit(PlanStep s, const std::string& outName, const PlanValue& out) {
        s.output = Add(outName, out);
        producer_[s.output] = static_cast<int>(plan_->steps.size());
        plan_->steps.push_back(std::move(s));
    }

    // Standard operators may carry an empty domain or ai.onnx, while QLinearAdd belongs to
    // com.microsoft. The plain false at the end leaves why_ empty, which Run reports as an
    // unsupported operator.
    bool Node(const onnx::NodeProto& n) {
        const std::string& op = n.op_type();
        const bool std = n.domain().empty() || n.domain() == "ai.onnx";
        if (n.output_size() != 1) {
            return Fail("operator " + op + " with several outputs is not supported");
        }
        if (std && op == "Conv") {
            return Conv(n);
        }
        if (std && op == "ConvTranspose") {
            return Deconv(n);
        }
        if (std && op == "QLinearConv") {
            return QConv(n);
        }
        if (std && op == "Relu") {
            return Relu(n);
        }
        if (std && op == "Add") {
            return AddNode(n, false);
        }
        if (n.domain() == "com.microsoft" && op == "QLinearAdd") {
            return AddNode(n, true);
        }
        if (std && op == "Concat") {
            return Concat(n);
        }
        if (std && (op == "QuantizeLinear" || op == "DequantizeLinear")) {
            return Convert(n, op == "QuantizeLinear");
        }
        // Adds no step: the output becomes a second name for the input's value. An Identity of a
        // constant is refused, as names_ holds activations.
        if (std && op == "Identity") {
            const int x = Activation(n, 0);
            if (x < 0) {
                return false;
            }
            names_[n.output(0)] = x;
            return true;
        }
        return false;
    }

    // Geometry of a Conv or ConvTranspose: kernel, strides, dilations, pads, groups.
    bool Geometry(const onnx::NodeProto& n, uint32_t kh, uint32_t kw, PlanStep* s) {
        // SAME_UPPER and SAME_LOWER pads depend on the input size, which is not used here, so they
        // are refused; VALID means zero pads.
        const std::string autoPad = StringAttr(n, "auto_pad", "NOTSET");
        if (autoPad != "NOTSET" && autoPad != "VALID") {
            return Fail("auto_pad " + autoPad + " is not supported");
        }
        const std::vector<int64_t> kernel = IntsAttr(n, "kernel_shape", {kh, kw});
        const std::vector<int64_t> strides = IntsAttr(n, "strides", {1, 1});
        const std::vector<int64_t> dilations = IntsAttr(n, "dilations", {1, 1});
        const std::vector<int64_t> pads =
            autoPad == "VALID" ? std::vector<int64_t>{0, 0, 0, 0} : IntsAttr(n, "pads", {0, 0, 0, 0});
        if (kernel.size() != 2 || strides.size() != 2 || dilations.size() != 2 || pads.size() != 4 ||
            kernel[0] != kh || kernel[1] != kw) {
            return Fail("only 2-D kernels are supported");
        }
        // The upper bound keeps the casts below and the signed arithmetic in PackColumns and
        // ShuffleAxis free of overflow.
        auto in = [](int64_t v, int64_t lo) { return v >= lo && v <= 1024; };
        if (!in(strides[0], 1) || !in(strides[1], 1) || !in(dilations[0], 1) || !in(dilations[1], 1) ||
            !in(pads[0], 0) || !in(pads[1], 0) || !in(pads[2], 0) || !in(pads[3], 0)) {
            return Fail("strides, dilations or pads out of range");
        }
        s->kernelH = kh;
        s->kernelW = kw;
        s->strideH = static_cast<uint32_t>(strides[0]);
        s->strideW = static_cast<uint32_t>(strides[1]);
        s->dilationH = static_cast<uint32_t>(dilations[0]);
        s->dilationW = static_cast<uint32_t>(dilations[1]);
        s->padTop = static_cast<uint32_t>(pads[0]);
        s->padLeft = static_cast<uint32_t>(pads[1]);
        s->padBottom = static_cast<uint32_t>(pads[2]);
        s->padRight = static_cast<uint32_t>(pads[3]);
        const int64_t groups = IntAttr(n, "group", 1);
        // Zero must be refused here because ConvShape and Deconv divide by the group count.
        if (groups < 1 || groups > INT_MAX) {
            return Fail("bad group count");
        }
        s->groups = static_cast<uint32_t>(groups);
        return true;
    }

    // The dims of a 4-D constant.
    bool Dims4(const std::string& name, int64_t d[4]) {
        const onnx::TensorProto* t = k_.Find(name);
        if (t == nullptr || t->dims_size() != 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            d[i] = t->dims(i);
            if (d[i] <= 0 || d[i] > 65536) {
                return false;
            }
        }
        return true;
    }

    // OIHW (ONNX Conv) into XNNPACK's [out][kh][kw][in] (groups follow the output channels).
    template <class T>
    static std::vector<T> ConvKernel(const std::vector<T>& w, size_t out, size_t in, size_t kh, size_t kw) {
        // With one output, two inputs a and b and a 1x2 kernel, the weights a0 a1 b0 b1 come out
        // as a0 b0 a1 b1. For a grouped convolution, in is the channel count per group.
        std::vector<T> r(w.size());
        for (size_t o = 0; o < out; ++o)
            for (size_t i = 0; i < in; ++i)
                for (size_t y = 0; y < kh; ++y)
                    for (size_t x = 0; x < kw; ++x)
                        r[((o * kh + y) * kw + x) * in + i] = w[((o * in + i) * kh + y) * kw + x];
        return r;
    }

    // Checks and sizes of a convolution's weights; fills groupIn and groupOut.
    bool ConvShape(const onnx::NodeProto& n, int x, const std::string& weights, PlanStep* s) {
        int64_t d[4];
        if (x < 0 || !Dims4(weights, d)) {
            return Fail("Conv needs an activation input and constant 4-D weights");
        }
        if (!Geometry(n, static_cast<uint32_t>(d[2]), static_cast<uint32_t>(d[3]), s)) {
            return false;
        }
        // The second dim counts input channels per group: 32 input channels in 4 groups need d[1]
        // = 8, and d[0] = 64 then gives groupOut = 16.
        if (d[0] % s->groups != 0 || static_cast<size_t>(d[1]) * s->groups != V(x).channels) {
            return Fail("the weights do not fit the input channels");
        }
        s->groupIn = static_cast<size_t>(d[1]);
        s->groupOut = static_cast<size_t>(d[0]) / s->groups;
        return true;
    }

    bool FloatBias(const onnx::NodeProto& n, int index, size_t count, PlanStep* s) {
        // An omitted bias is valid and leaves s->bias empty. ONNX marks it by a shorter input list
        // or an empty name.
        if (n.input_size() <= index || n.input(index).empty()) {
            return true;
        }
        if (!k_.Floats(n.input(index), &s->bias) || s->bias.size() != count) {
            return Fail("the bias is not a constant of the output channels");
        }
        return true;
    }

    bool Conv(const onnx::NodeProto& n) {
        const int x = Activation(n, 0);
        PlanStep s = Step(StepKind::Conv, n, {x});
        // The order matters: ConvShape refuses a missing activation, so V(x) is not reached with
        // -1. A reason it has stored is more exact and must not be replaced by the general one.
        if (n.input_size() < 2 || !ConvShape(n, x, n.input(1), &s) || V(x).type != ValueType::F32) {
            return why_.empty() ? Fail("Conv needs a float activation") : false;
        }
        const size_t out = s.groupOut * s.groups;
        std::vector<float> w;
        if (!k_.Floats(n.input(1), &w) || !FloatBias(n, 2, out, &s)) {
            return why_.empty() ? Fail("Conv weights are not float") : false;
        }
        const bool plain =
            s.groups == 1 && s.strideH == 1 && s.strideW == 1 && s.dilationH == 1 && s.dilationW == 1;
        if (plain && out == 1 && s.groupIn > 1) {
            return SplitSingleOutput(n, std::move(s), w);
        }
        // Pads that add up to kernelW - 1 keep the width, for example kernel 5 with pads 2 and 2,
        // so input and output split into the same blocks. The unpacked weights are filled as well,
        // for widths that are no multiple of packGroup.
        if (plain && s.groupIn == 1 && s.padLeft + s.padRight + 1 == s.kernelW) {
            PackColumns(&s, w, out, &s.packWeights);
        }
        s.weights = ConvKernel(w, out, s.groupIn, s.kernelH, s.kernelW);
        PlanValue v;
        v.channels = out;
        Emit(std::move(s), n.output(0), v);
        return true;
    }

    // A convolution to one channel leaves all but one lane of XNNPACK's output-channel vectors
    // idle: it runs as a depthwise convolution of its input channels (one tap sum per
    // channel) and a 1x1 convolution that adds them.
    bool SplitSingleOutput(const onnx::NodeProto& n, PlanStep s, const std::vector<float>& w) {
        const size_t cin = s.groupIn;
        // The depthwise step inherits kernel and pads, so its output already has the final height
        // and width. For 3 input channels it has 3 groups, and the second step adds their results
        // with weights 1, 1, 1.
        PlanStep taps = s;
        taps.groups = static_cast<uint32_t>(cin);
        taps.groupIn = 1;
        taps.groupOut = 1;
        taps.weights = w;  // [1][cin][kh][kw] is [groups][1][kh][kw][1]
        // The bias belongs to the sum: here it would be one value for cin output channels.
        taps.bias.clear();
        PlanValue t;
        t.channels = cin;
        Emit(std::move(taps), n.output(0) + "#taps", t);
        // Kernel, strides and pads stay at the PlanStep defaults, which must describe a 1x1
        // convolution. A following Relu folds into this step, so it clamps the full sum and not
        // the partial ones.
        PlanStep sum = Step(StepKind::Conv, n, {plan_->steps.back().output});
        sum.groupIn = cin;
        sum.groupOut = 1;
        sum.weights.assign(cin, 1.0f);
        sum.bias = s.bias;
        PlanValue y;
        y.channels = 1;
        Emit(std::move(sum), n.output(0), y);
        return true;
    }

    // A stride-1 convolution of one input channel that keeps the width has too little work per
    // output pixel for XNNPACK's kernels. Read as an image of a quarter of the width and 4
    // channels (the same memory), it is a convolution to 4 x the output channels, which are
    // the output's memory as it stands. Runs when the width is a multiple of the group.
    // Float and int8 weights alike (w: OIHW with one input channel); for int8 the per-channel
    // scales and the 32-bit bias are repeated for every phase as well.
    template <class T>
    void PackColumns(PlanStep* s, const std::vector<T>& w, size_t out, std::vector<T>* packed) {
        // Fewer output channels allow a larger group, and the packed count stays below 128: 16
        // channels give 4 x 16 = 64, and 63 give 2 x 63 = 126. From 64 channels on, nothing is
        // packed and the pack fields are left alone.
        const int g = out >= 64 ? 1 : (out >= 32 ? 2 : (out >= 16 ? 4 : 8));
        if (g == 1) {
            return;
        }
        // C++ division rounds towards zero and would put column -1 into block 0; it belongs to
        // block -1, so this rounds down.
        auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        const int kw = static_cast<int>(s->kernelW), padL = static_cast<int>(s->padLeft);
        // Column offsets run from -padL (phase 0, first tap) to g - 1 - padL + kw - 1 (last phase,
        // last tap), and lo and hi are their blocks. For g = 4, kw = 3 and padL = 1, the offsets
        // -1 to 4 lie in blocks -1 to 1: a kernel 3 blocks wide with a pad of 1 on both sides. The
        // callers' check that the width is kept ensures lo <= 0 <= hi, so both pads fit an
        // unsigned type.
        const int lo = floorDiv(-padL, g), hi = floorDiv(g - 1 - padL + kw - 1, g);
        const size_t kh = s->kernelH, pkw = static_cast<size_t>(hi - lo + 1);
        s->packGroup = static_cast<uint32_t>(g);
        s->packKernelW = static_cast<uint32_t>(pkw);
        s->packPadLeft = static_cast<uint32_t>(-lo);
        s->packPadRight = static_cast<uint32_t>(hi);
        packed->assign(size_t(g) * out * kh * pkw * g, T(0));
        for (int phase = 0; phase < g; ++phase)
            for (size_t o = 0; o < out; ++o) {
                // Channels are ordered by phase, then by original channel, which is how g
                // neighbouring NHWC output pixels lie in memory. Biases and scales are pushed in
                // this same order and must stay in step with it.
                const size_t oc = size_t(phase) * out + o;
                if (!s->bias.empty()) {
                    s->packBias.push_back(s->bias[o]);
                }
                if (!s->bias32.empty()) {
                    s->packBias32.push_back(s->bias32[o]);
                }
                if (!s->weightScales.empty()) {
                    s->packScales.push_back(s->weightScales[o]);
                }
                for (size_t y = 0; y < kh; ++y)
                    for (int v = 0; v < kw; ++v) {
                        // in is the column within block m, and so the input channel of the packed
                        // image. With g = 4 and padL = 1, phase 0 and tap 0 give col = -1, m = -1,
                        // in = 3, the last column of the block to the left; phase 3 and tap 2 give
                        // col = 4, m = 1, in = 0. Positions no tap reaches keep the zeros from
                        // above.
                        const int col = phase - padL + v, m = floorDiv(col, g), in = col - m * g;
                        (*packed)[((oc * kh + y) * pkw + static_cast<size_t>(m - lo)) * g + in] =
                            w[(o * kh + y) * kw + v];
                    }
            }
    }

    // Takes int8 weights with zero point 0 and either one scale or one per output channel. Inputs
    // 0 to 7 are required, and input 8 is the optional bias. The result is a Conv step whose
    // output value carries the node's output scale and zero point.
    bool QConv(const onnx::NodeProto& n) {
        const int x = Activation(n, 0);
        PlanStep s = Step(StepKind::Conv, n, {x});
        if (n.input_size() < 8 || !ConvShape(n, x, n.input(3), &s) || V(x).type != ValueType::QS8) {
            return why_.empty() ? Fail("QLinearConv needs a quantised activation") : false;
        }
        const size_t out = s.groupOut * s.groups;
        const onnx::TensorProto* w = k_.Find(n.input(3));
        std::vector<int32_t> w32, wzp;
        std::vector<float> wscale;
        PlanValue y;
        bool yUnsigned = false;
        if (w->data_type() != onnx::TensorProto::INT8 || !k_.Ints(n.input(3), &w32)) {
            return Fail("QLinearConv weights are not int8");
        }
        if (!k_.Ints(n.input(5), &wzp) || !k_.Floats(n.input(4), &wscale) ||
            (wscale.size() != 1 && wscale.size() != out) || (wzp.size() != 1 && wzp.size() != out)) {
            return Fail("QLinearConv weight scales are not per tensor or per output channel");
        }
        for (const int32_t z : wzp) {
            if (z != 0) {
                return Fail("QLinearConv weights with a zero point other than 0");
            }
        }
        for (const float sc : wscale) {
            // The negated comparison refuses NaN too.
            if (!(sc > 0.0f)) {
                return Fail("QLinearConv weight scale not positive");
            }
        }
        if (!InputQuant(n, 1, 2, x) || !k_.Scalar(n.input(6), &y.scale) ||
            !k_.ZeroPoint(n.input(7), &y.zeroPoint, &yUnsigned) || !(y.scale > 0.0f)) {
            return why_.empty() ? Fail("QLinearConv scales and zero points are not constant scalars") : false;
        }
        if (n.input_size() > 8 && !n.input(8).empty()) {
            if (!k_.Ints(n.input(8), &s.bias32) || s.bias32.size() != out ||
                k_.Find(n.input(8))->data_type() != onnx::TensorProto::INT32) {
                return Fail("QLinearConv bias is not int32 of the output channels");
            }
        }
        // The weights were checked to be INT8, so narrowing them back loses nothing.
        std::vector<int8_t> w8(w32.begin(), w32.end());
        s.weights8 = ConvKernel(w8, out, s.groupIn, s.kernelH, s.kernelW);
        s.weightScales.assign(out, wscale[0]);
        if (wscale.size() == out) {
            s.weightScales = wscale;
        }
        // Must come after bias32 and weightScales are filled, because PackColumns repeats them for
        // its phases. It takes w8, still in ONNX order, and not the reordered weights8.
        if (s.groups == 1 && s.strideH == 1 && s.strideW == 1 && s.dilationH == 1 && s.dilationW == 1 &&
            s.groupIn == 1 && s.padLeft + s.padRight + 1 == s.kernelW) {
            PackColumns(&s, w8, out, &s.packWeights8);
        }
        y.type = ValueType::QS8;
        y.channels = out;
        Emit(std::move(s), n.output(0), y);
        return true;
    }

    // The node's quantisation of activation `x` must be the one the value carries.
    bool InputQuant(const onnx::NodeProto& n, int scaleIndex, int zpIndex, int x) {
        // No requantising step is emitted, so a node that states another scale or zero point would
        // read the stored bytes as different numbers. Scales are compared exactly. Callers must
        // have checked that the node has these inputs.
        float scale = 0.0f;
        int32_t zp = 0;
        bool isUnsigned = false;
        if (!k_.Scalar(n.input(scaleIndex), &scale) || !k_.ZeroPoint(n.input(zpIndex), &zp, &isUnsigned)) {
            return Fail("scales and zero points must be constant scalars");
        }
        if (scale != V(x).scale || zp != V(x).zeroPoint) {
            return Fail("an activation read with another quantisation than it was written with");
        }
        return true;
    }

    // The weights are [in][out per group][kh][kw], with input and output swapped against Conv, so
    // the first dim is checked against the activation and the second gives groupOut.
    bool Deconv(const onnx::NodeProto& n) {
        const int x = Activation(n, 0);
        int64_t d[4];
        PlanStep s = Step(StepKind::Deconv, n, {x});
        if (x < 0 || V(x).type != ValueType::F32 || n.input_size() < 2 || !Dims4(n.input(1), d)) {
            return Fail("ConvTranspose needs a float activation and constant 4-D weights");
        }
        if (HasAttr(n, "output_shape")) {
            return Fail("ConvTranspose output_shape is not supported");
        }
        if (!Geometry(n, static_cast<uint32_t>(d[2]), static_cast<uint32_t>(d[3]), &s)) {
            return false;
        }
        const std::vector<int64_t> adjust = IntsAttr(n, "output_padding", {0, 0});
        if (adjust.size() != 2 || adjust[0] < 0 || adjust[1] < 0 || adjust[0] >= s.strideH ||
            adjust[1] >= s.strideW) {
            return Fail("ConvTranspose output_padding out of range");
        }
        s.adjustH = static_cast<uint32_t>(adjust[0]);
        s.adjustW = static_cast<uint32_t>(adjust[1]);
        if (static_cast<size_t>(d[0]) != V(x).channels || d[0] % s.groups != 0) {
            return Fail("the weights do not fit the input channels");
        }
        s.groupIn = static_cast<size_t>(d[0]) / s.groups;
        s.groupOut = static_cast<size_t>(d[1]);
        const size_t out = s.groupOut * s.groups, kh = s.kernelH, kw = s.kernelW;
        std::vector<float> w;
        if (!k_.Floats(n.input(1), &w) || !FloatBias(n, 2, out, &s)) {
            return why_.empty() ? Fail("ConvTranspose weights are not float") : false;
        }
        // The output extent is stride * (in - 1) + kernel - pads, so kernel = pads + stride makes
        // it stride * in: stride 2, kernel 4 and pads 1 and 1 turn 5 rows into 2 * 4 + 4 - 2 = 10.
        // The strides must be equal because the shuffle has a single block size.
        if (s.groups == 1 && s.dilationH == 1 && s.dilationW == 1 && s.adjustH == 0 && s.adjustW == 0 &&
            s.strideH == s.strideW && s.kernelH == s.padTop + s.padBottom + s.strideH &&
            s.kernelW == s.padLeft + s.padRight + s.strideW) {
            return ShuffledDeconv(n, std::move(s), w, out);
        }
        // [in][out per group][kh][kw] into [groups][out per group][kh][kw][in per group].
        s.weights.resize(w.size());
        for (size_t g = 0; g < s.groups; ++g)
            for (size_t o = 0; o < s.groupOut; ++o)
                for (size_t y = 0; y < kh; ++y)
                    for (size_t xx = 0; xx < kw; ++xx)
                        for (size_t i = 0; i < s.groupIn; ++i)
                            s.weights[(((g * s.groupOut + o) * kh + y) * kw + xx) * s.groupIn + i] =
                                w[(((g * s.groupIn + i) * s.groupOut + o) * kh + y) * kw + xx];
        PlanValue v;
        v.channels = out;
        Emit(std::move(s), n.output(0), v);
        return true;
    }

    // Taps of one axis of a ConvTranspose (stride s, kernel k, leading pad p, k = s + both pads)
    // as a convolution: output s * j + a reads input j - d through tap s * d + a + p, for the
    // d that give a tap inside the kernel. Over all phases a, d runs from lo to hi.
    static void ShuffleAxis(uint32_t s, uint32_t k, uint32_t p, int* lo, int* hi) {
        // The largest d belongs to phase 0, the smallest to phase s - 1. For s = 2, k = 4 and p =
        // 1, hi = 2 / 2 = 1 and lo = -(2 / 2) = -1, so output pair j reads inputs j - 1 to j + 1.
        auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        *hi = floorDiv(static_cast<int>(k) - 1 - static_cast<int>(p), static_cast<int>(s));
        *lo = -floorDiv(static_cast<int>(s) - 1 + static_cast<int>(p), static_cast<int>(s));
    }

    // A ConvTranspose whose output is exactly stride x its input, as a convolution giving the
    // stride^2 output phases as channels ((phase row * stride + phase column) * out + channel),
    // then a depth-to-space.
    bool ShuffledDeconv(const onnx::NodeProto& n, PlanStep d, const std::vector<float>& w, size_t out) {
        int loY, hiY, loX, hiX;
        ShuffleAxis(d.strideH, d.kernelH, d.padTop, &loY, &hiY);
        ShuffleAxis(d.strideW, d.kernelW, d.padLeft, &loX, &hiX);
        const uint32_t sh = d.strideH, sw = d.strideW;
        PlanStep c = Step(StepKind::Conv, n, d.inputs);
        // Kernel row 0 stands for d = hiY, the input furthest before j, so hiY is the leading pad
        // and -loY the trailing one. These pads also keep the height and width of the input, which
        // the shuffle then multiplies by the stride.
        c.kernelH = static_cast<uint32_t>(hiY - loY + 1);
        c.kernelW = static_cast<uint32_t>(hiX - loX + 1);
        c.padTop = static_cast<uint32_t>(hiY);
        c.padBottom = static_cast<uint32_t>(-loY);
        c.padLeft = static_cast<uint32_t>(hiX);
        c.padRight = static_cast<uint32_t>(-loX);
        c.groupIn = d.groupIn;
        c.groupOut = out * sh * sw;
        const size_t cin = d.groupIn, kh = c.kernelH, kw = c.kernelW;
        c.weights.assign(c.groupOut * kh * kw * cin, 0.0f);
        c.bias.assign(c.groupOut, 0.0f);
        for (uint32_t by = 0; by < sh; ++by)
            for (uint32_t bx = 0; bx < sw; ++bx)
                for (size_t o = 0; o < out; ++o) {
                    const size_t oc = (by * sw + bx) * out + o;
                    if (!d.bias.empty()) {
                        c.bias[oc] = d.bias[o];
                    }
                    for (size_t u = 0; u < kh; ++u)
                        for (size_t v = 0; v < kw; ++v) {
                            // Row u stands for d = hiY - u. With stride 2, kernel 4 and pad 1, hiY
                            // is 1: phase 0 gets taps 3, 1 and -1 for u = 0, 1 and 2, and phase 1
                            // gets 4, 2 and 0. Taps -1 and 4 lie outside the kernel, so they are
                            // skipped and their weights stay 0.
                            const int ty = static_cast<int>(sh) * (hiY - static_cast<int>(u)) +
                                           static_cast<int>(by) + static_cast<int>(d.padTop);
                            const int tx = static_cast<int>(sw) * (hiX - static_cast<int>(v)) +
                                           static_cast<int>(bx) + static_cast<int>(d.padLeft);
                            if (ty < 0 || tx < 0 || ty >= static_cast<int>(d.kernelH) ||
                                tx >= static_cast<int>(d.kernelW)) {
                                continue;
                            }
                            for (size_t i = 0; i < cin; ++i) {
                                c.weights[((oc * kh + u) * kw + v) * cin + i] =
                                    w[((i * out + o) * d.kernelH + ty) * d.kernelW + tx];
                            }
                        }
                }
        PlanValue phases;
        phases.channels = c.groupOut;
        const int convStep = static_cast<int>(plan_->steps.size());
        Emit(std::move(c), n.output(0) + "#phases", phases);
        PlanStep shuffle = Step(StepKind::DepthToSpace, n, {plan_->steps.back().output});
        shuffle.block = sh;
        PlanValue y;
        y.channels = out;
        Emit(std::move(shuffle), n.output(0), y);
        // Replaces the entry Emit has just made for the shuffle, a kind that Relu does not fold
        // into. Clamping before the shuffle gives the same result, since it moves values without
        // changing them.
        producer_[plan_->steps.back().output] = convStep;  // a Relu after it folds into the convolution
        return true;
    }

    // Folding sets the flag on the step that made x and makes the output another name for x. A
    // second reader of the input name, or the graph output, would then see clamped values, so the
    // count must be 1. The graph input and Concat results have no producer_ entry and get a Clamp
    // step.
    bool Relu(const onnx::NodeProto& n) {
        const int x = Activation(n, 0);
        if (x < 0 || V(x).type != ValueType::F32) {
            return Fail("Relu needs a float activation");
        }
        auto p = producer_.find(x);
        if (p != producer_.end() && consumers_[n.input(0)] == 1) {
            PlanStep& s = plan_->steps[p->second];
            if (s.kind == StepKind::Conv || s.kind == StepKind::Deconv || s.kind == StepKind::Add) {
                s.relu = true;
                names_[n.output(0)] = x;
                return true;
            }
        }
        PlanStep s = Step(StepKind::Clamp, n, {x});
        s.relu = true;
        Emit(std::move(s), n.output(0), V(x));
        return true;
    }

    bool AddNode(const onnx::NodeProto& n, bool quantized) {
        const int a = Activation(n, 0);
        // QLinearAdd lists a, its scale and zero point, then b with its own, then those of the
        // output, which puts b at index 3.
        const int b = Activation(n, quantized ? 3 : 1);
        if (a < 0 || b < 0 || V(a).channels != V(b).channels || V(a).type != V(b).type ||
            (V(a).type == ValueType::QS8) != quantized) {
            return Fail("Add needs two activations of one type and channel count");
        }
        PlanValue y;
        y.channels = V(a).channels;
        if (quantized) {
            bool isUnsigned = false;
            if (n.input_size() < 8 || !InputQuant(n, 1, 2, a) || !InputQuant(n, 4, 5, b) ||
                !k_.Scalar(n.input(6), &y.scale) || !k_.ZeroPoint(n.input(7), &y.zeroPoint, &isUnsigned) ||
                !(y.scale > 0.0f)) {
                return why_.empty() ? Fail("QLinearAdd scales and zero points are not constant scalars")
                                    : false;
            }
            y.type = ValueType::QS8;
        }
        Emit(Step(StepKind::Add, n, {a, b}), n.output(0), y);
        return true;
    }

    bool Concat(const onnx::NodeProto& n) {
        const int64_t axis = IntAttr(n, "axis", 1);
        if ((axis != 1 && axis != -3) || n.input_size() < 1) {
            return Fail("Concat other than along the channels");
        }
        std::vector<int> ins;
        PlanValue y;
        // Quantised inputs must share the first one's scale and zero point, as their bytes are
        // placed side by side without conversion. Looking up input 0 again is valid for later
        // inputs, because it has passed the test for -1 by then.
        for (int i = 0; i < n.input_size(); ++i) {
            const int x = Activation(n, i);
            if (x < 0 || V(x).type != V(Activation(n, 0)).type ||
                (V(x).type == ValueType::QS8 && (V(x).scale != V(ins.empty() ? x : ins[0]).scale ||
                                                 V(x).zeroPoint != V(ins.empty() ? x : ins[0]).zeroPoint))) {
                return Fail("Concat of constants or of differently quantised activations");
            }
            ins.push_back(x);
            y.channels += V(x).channels;
        }
        y.type = V(ins[0]).type;
        y.scale = V(ins[0]).scale;
        y.zeroPoint = V(ins[0]).zeroPoint;
        // Added without Emit, as a Concat has no step of its own: steps writing in place and Copy
        // steps fill its buffer. Inputs of 16, 8 and 8 channels lie at offsets 0, 16 and 24.
        const int id = Add(n.output(0), y);
        size_t offset = 0;
        for (int i = 0; i < n.input_size(); ++i) {
            const int x = ins[i];
            if (InPlace(n.input(i), x)) {
                plan_->values[x].storage = id;
                plan_->values[x].offset = offset;
            } else {
                PlanStep s = Step(StepKind::Copy, n, {x});
                s.output = id;
                s.channelOffset = offset;
                plan_->steps.push_back(std::move(s));
            }
            offset += V(x).channels;
        }
        return true;
    }

    // Whether the Concat input `name` (value x) can be written straight into the Concat's
    // buffer: its writer (an operator with an output stride) and every reader take a pixel
    // stride, it is read by no other Concat and is no graph output. The graph input is not:
    // its readers run faster on it whole, and the network writes its Concat copy as it fills it.
    bool InPlace(const std::string& name, int x) {
        if (V(x).storage >= 0 || name == plan_->outputName) {
            return false;
        }
        if (x == plan_->input) {
            return false;  // kept whole for its other readers; the network fills both
        }
        // producer_ will not do here: for a shuffled ConvTranspose it names the convolution,
        // whereas the DepthToSpace step writes the value.
        int writer = -1;
        for (size_t i = 0; i < plan_->steps.size(); ++i) {
            if (plan_->steps[i].output == x) {
                writer = static_cast<int>(i);
            }
        }
        // A value that no step writes, such as a Concat filled wholly in place, gets a kind that
        // the test below refuses.
        const StepKind k = writer < 0 ? StepKind::Add : plan_->steps[writer].kind;
        if (k != StepKind::Conv && k != StepKind::DepthToSpace && k != StepKind::Quantize &&
            k != StepKind::Dequantize && k != StepKind::Clamp) {
            return false;
        }
        // A Concat that takes the same name twice counts as two and gets copies, since a value has
        // one storage place and one offset. Readers such as Add or Relu rule out writing in place.
        int concats = 0;
        for (const std::string& op : readers_[name]) {
            if (op == "Concat") {
                ++concats;
            } else if (op != "Conv" && op != "QLinearConv" && op != "ConvTranspose" &&
                       op != "QuantizeLinear" && op != "DequantizeLinear") {
                return false;
            }
        }
        return concats == 1;
    }

    bool Convert(const onnx::NodeProto& n, bool quantize) {
        const int x = Activation(n, 0);
        if (x < 0 || V(x).type != (quantize ? ValueType::F32 : ValueType::QS8) || n.input_size() < 2) {
            return Fail("QuantizeLinear/DequantizeLinear of an activation of the wrong type");
        }
        PlanValue y = V(x);
        bool isUnsigned = false;
        float scale = 0.0f;
        // Quantised activations are held as int8, so uint8 numbers are shifted down by 128, zero
        // point included: 0 becomes -128 and 255 becomes 127, with the scale unchanged.
        int32_t zp = quantize ? -128 : 0;  // an absent zero point: uint8 0
        if (!k_.Scalar(n.input(1), &scale) || !(scale > 0.0f) ||
            (n.input_size() > 2 && !n.input(2).empty() && !k_.ZeroPoint(n.input(2), &zp, &isUnsigned))) {
            return Fail("only per-tensor quantisation with constant scale and zero point is supported");
        }
        if (quantize) {
            y.type = ValueType::QS8;
            y.scale = scale;
            y.zeroPoint = zp;
        } else {
            if (n.input_size() <= 2 || n.input(2).empty()) {
                return Fail("DequantizeLinear without a zero point");
            }
            // Input 2 has been checked to be present, so zp is the node's own and not the default.
            // As in InputQuant, it must match what the value carries.
            if (scale != V(x).scale || zp != V(x).zeroPoint) {
                return Fail("an activation read with another quantisation than it was written with");
            }
            y.type = ValueType::F32;
            y.scale = 1.0f;
            y.zeroPoint = 0;
        }
        Emit(Step(quantize ? StepKind::Quantize : StepKind::Dequantize, n, {x}), n.output(0), y);
        return true;
    }

    const onnx::GraphProto& g_;
    OnnxConstants k_;
    Plan* plan_;
    // Several names can lead to one value, through Identity or a folded Relu.
    std::map<std::string, int> names_;                         // activation name -> value
    std::map<std::string, int> consumers_;                     // readers of each name (graph outputs count)
    std::map<std::string, std::vector<std::string>> readers_;  // the operators reading each name
    // The step a following Relu may fold into, which need not be the one that writes the value.
    std::map<int, int> producer_;                              // value -> step
    std::string why_;
};

}  // namespace

// On false, why holds the reason and plan must not be used: it is untouched if parsing failed and
// may be partly filled if the graph was refused. The size limit is there because ParseFromArray
// takes an int.
bool BuildPlan(const uint8_t* data, size_t size, Plan* plan, std::string* why) {
    onnx::ModelProto model;
    if (size > static_cast<size_t>(INT_MAX) || !model.ParseFromArray(data, static_cast<int>(size))) {
        *why = "not a serialized ONNX model";
        return false;
    }
    *plan = Plan();
    return Builder(model.graph(), plan).Run(why);
}

}  // namespace nnhost
