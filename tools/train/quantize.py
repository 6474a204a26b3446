"""8-bit graphs of the exported float networks, in the ONNX form OpenCV DNN 4.6 runs as
int8: QuantizeLinear at the input, QLinearConv and QLinearAdd (8-bit weights and
activations, 32-bit accumulation), DequantizeLinear at the output.

    int8_graph(float_onnx_bytes, calib_inputs, in_name, out_name, out_range=(0, 1),
               calibration="minmax", percentile=99.9) -> onnx bytes

The float graph may hold Conv, ConvTranspose, Relu, Add and Concat (what nets.py exports).
Every activation gets a per-tensor scale and zero point from its range on the calibration
inputs (a Relu output starts at 0, so its zero point is -128 and the saturation of the 8-bit
range does the Relu): by default the least and greatest value; with calibration="percentile"
the values between the (100 - p)th and the p-th percentile, the rest clipped; with
calibration="mse" the range of least quantisation error. The extremes grow with the number of
calibration inputs (one saturated crop can double a deep layer's maximum), and with them the
step of every ordinary value; a percentile keeps the step for the bulk of the values. A Relu
that follows a Conv or an Add is folded into it. Weights are symmetric per output channel,
biases 32-bit at the scale of input x weight. OpenCV 4.6 has no 8-bit ConvTranspose and no
8-bit Concat: those run in float between a DequantizeLinear and the QuantizeLinear of the
next 8-bit layer. The graph input is quantised with scale 1/255 and zero
point -128, which holds the library's 8-bit samples exactly; the output with the range
`out_range` (default [0, 1], the range the library keeps).

OpenCV finds the quantisation of a tensor by name: tensor T_quantized has the initialisers
T_scale and T_zero_point.

The graph is written with uint8 activations (uint8_activations.py: every activation zero point
+ 128, the same numbers, bit-identical in OpenCV), the form ONNX Runtime runs with VNNI.
"""

import re

import numpy as np
import onnx
import torch
import torch.nn.functional as F
from onnx import TensorProto, helper, numpy_helper

import uint8_activations

MS_DOMAIN = "com.microsoft"


def _attrs(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def _pads(a):
    p = a.get("pads", [0, 0, 0, 0])
    assert p[0] == p[2] and p[1] == p[3], "asymmetric padding"
    return (p[0], p[1])


def _run_float(model, x):
    """Every tensor of the float graph for the input x (NCHW float numpy)."""
    init = {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in model.graph.initializer}
    val = dict(init)
    val[model.graph.input[0].name] = torch.from_numpy(x)
    for n in model.graph.node:
        a, ins = _attrs(n), [val[i] for i in n.input]
        if n.op_type == "Conv":
            y = F.conv2d(ins[0], ins[1], ins[2] if len(ins) > 2 else None, stride=tuple(a.get("strides", [1, 1])),
                         padding=_pads(a), dilation=tuple(a.get("dilations", [1, 1])), groups=a.get("group", 1))
        elif n.op_type == "ConvTranspose":
            y = F.conv_transpose2d(ins[0], ins[1], ins[2] if len(ins) > 2 else None,
                                   stride=tuple(a.get("strides", [1, 1])), padding=_pads(a),
                                   output_padding=tuple(a.get("output_padding", [0, 0])))
        elif n.op_type == "Relu":
            y = F.relu(ins[0])
        elif n.op_type == "Add":
            y = ins[0] + ins[1]
        elif n.op_type == "Concat":
            y = torch.cat(ins, a["axis"])
        else:
            raise ValueError("no 8-bit form for " + n.op_type)
        val[n.output[0]] = y
    return {k: v.numpy() for k, v in val.items() if k not in init}


def _act_params(lo, hi):
    lo, hi = min(0.0, lo), max(0.0, hi, lo + 1e-6)
    scale = (hi - lo) / 255.0
    zp = int(np.clip(round(-128 - lo / scale), -128, 127))
    return np.float32(scale), np.int8(zp)


class _Builder:
    def __init__(self, model, ranges, in_name):
        self.init = {i.name: numpy_helper.to_array(i) for i in model.graph.initializer}
        self.ranges = ranges
        self.nodes, self.inits = [], []
        self.q, self.f = {}, {}  # tensor -> its 8-bit / float name in the new graph
        self.params = {}
        self.params[in_name] = (np.float32(1.0 / 255.0), np.int8(-128))

    @staticmethod
    def base(name):
        return re.sub(r"[^A-Za-z0-9]", "_", name).strip("_")

    def qparams(self, t):
        if t not in self.params:
            self.params[t] = _act_params(*self.ranges[t])
        return self.params[t]

    def declare_q(self, t):
        """Name of t's 8-bit tensor, its scale and zero point initialisers (created once)."""
        b = self.base(t)
        if t not in self.q:
            s, z = self.qparams(t)
            self.inits += [numpy_helper.from_array(np.array(s, np.float32), b + "_scale"),
                           numpy_helper.from_array(np.array(z, np.int8), b + "_zero_point")]
            self.q[t] = b + "_quantized"
        return self.q[t], b + "_scale", b + "_zero_point"

    def as_q(self, t):
        if t in self.q:
            return self.declare_q(t)
        names = self.declare_q(t)
        self.nodes.append(helper.make_node("QuantizeLinear", [self.f[t], names[1], names[2]], [names[0]]))
        return names

    def as_f(self, t):
        if t not in self.f:
            q, s, z = self.declare_q(t)
            self.f[t] = self.base(t) + "_float"
            self.nodes.append(helper.make_node("DequantizeLinear", [q, s, z], [self.f[t]]))
        return self.f[t]

    def conv(self, n, out):
        a = _attrs(n)
        xq, xs, xz = self.as_q(n.input[0])
        w = self.init[n.input[1]].astype(np.float64)
        b = self.init[n.input[2]].astype(np.float64) if len(n.input) > 2 else np.zeros(w.shape[0])
        ws = np.maximum(np.abs(w).reshape(w.shape[0], -1).max(axis=1), 1e-12) / 127.0
        wq = np.clip(np.round(w / ws[:, None, None, None]), -127, 127).astype(np.int8)
        sx = float(self.params[n.input[0]][0])
        bq = np.round(b / (sx * ws)).astype(np.int32)
        yb = self.base(n.output[0])
        self.inits += [numpy_helper.from_array(wq, yb + "_w_quantized"),
                       numpy_helper.from_array(ws.astype(np.float32), yb + "_w_scale"),
                       numpy_helper.from_array(np.zeros(w.shape[0], np.int8), yb + "_w_zero_point"),
                       numpy_helper.from_array(bq, yb + "_b_quantized")]
        yq, ys, yz = self.declare_q(out)
        self.nodes.append(helper.make_node(
            "QLinearConv", [xq, xs, xz, yb + "_w_quantized", yb + "_w_scale", yb + "_w_zero_point", ys, yz,
                            yb + "_b_quantized"], [yq],
            kernel_shape=list(w.shape[2:]), pads=a.get("pads", [0, 0, 0, 0]), strides=a.get("strides", [1, 1]),
            dilations=a.get("dilations", [1, 1]), group=a.get("group", 1)))

    def add(self, n, out):
        aq, as_, az = self.as_q(n.input[0])
        bq, bs, bz = self.as_q(n.input[1])
        yq, ys, yz = self.declare_q(out)
        self.nodes.append(helper.make_node("QLinearAdd", [aq, as_, az, bq, bs, bz, ys, yz], [yq], domain=MS_DOMAIN))

    def float_op(self, n):
        ins = [self.as_f(t) if t not in self.init else t for t in n.input]
        out = self.base(n.output[0]) + "_float"
        node = helper.make_node(n.op_type, ins, [out])
        node.attribute.extend(n.attribute)
        self.nodes.append(node)
        self.f[n.output[0]] = out
        for t in n.input:
            if t in self.init:
                self.inits.append(numpy_helper.from_array(self.init[t], t))


HIST_BINS = 2048


def _mse_range(hist, edges, relu):
    """The range [lo, hi] (lo <= 0 <= hi) whose 8-bit quantisation of the values in the
    histogram has the least mean square error: values outside are clipped to the range,
    values inside are off by a rounding error of variance step^2 / 12. A Relu output keeps
    lo = 0 (its saturation at the zero point is the Relu)."""
    c = (edges[:-1] + edges[1:]) / 2
    n = hist.astype(np.float64)
    lo0, hi0 = min(0.0, float(edges[0])), max(0.0, float(edges[-1]))
    his = np.linspace(0.0, hi0, 129)[1:] if hi0 > 0 else np.array([1e-6])
    los = np.array([0.0]) if relu or lo0 == 0 else np.linspace(lo0, 0.0, 129)[:-1]
    best = None
    for lo in los:
        below = np.sum(n * np.square(np.minimum(c - lo, 0.0)))
        above = np.sum(n[None, :] * np.square(np.maximum(c[None, :] - his[:, None], 0.0)), axis=1)
        inside = np.sum(n[None, :] * ((c[None, :] >= lo) & (c[None, :] <= his[:, None])), axis=1)
        err = below + above + inside * np.square((his - lo) / 255.0) / 12.0
        k = int(np.argmin(err))
        if best is None or err[k] < best[0]:
            best = (float(err[k]), float(lo), float(his[k]))
    return best[1], best[2]


def _ranges(model, calib_inputs, calibration, relu_outputs, percentile=99.9):
    """Each activation's range over the calibration inputs: "minmax" the least and greatest
    value; "percentile" the (100 - percentile)th to the percentile-th percentile and "mse" the
    range of least 8-bit quantisation error, both of the values of all the inputs together (a
    histogram of HIST_BINS bins over their min/max range, in a second pass)."""
    ranges = {}
    for x in calib_inputs:
        for k, v in _run_float(model, np.asarray(x, np.float32)).items():
            lo, hi = float(v.min()), float(v.max())
            old = ranges.get(k, (lo, hi))
            ranges[k] = (min(lo, old[0]), max(hi, old[1]))
    if calibration == "minmax":
        return ranges
    if calibration not in ("mse", "percentile"):
        raise ValueError("unknown calibration " + calibration)
    hists = {}
    for x in calib_inputs:
        for k, v in _run_float(model, np.asarray(x, np.float32)).items():
            lo, hi = ranges[k]
            h, edges = np.histogram(v, HIST_BINS, (lo, max(hi, lo + 1e-6)))
            hists[k] = (hists[k][0] + h, edges) if k in hists else (h, edges)
    if calibration == "mse":
        return {k: _mse_range(h, e, k in relu_outputs) for k, (h, e) in hists.items()}
    return {k: _percentile_range(h, e, percentile) for k, (h, e) in hists.items()}


def _percentile_range(hist, edges, percentile):
    """The range between the (100 - percentile)th and the percentile-th percentile of the
    values in the histogram (bin edges, so a little wider than the exact percentiles)."""
    cum = np.cumsum(hist) / max(1, int(hist.sum()))
    q = percentile / 100.0
    lo = float(edges[int(np.searchsorted(cum, 1.0 - q, side="left"))])
    hi = float(edges[min(len(edges) - 1, int(np.searchsorted(cum, q, side="left")) + 1)])
    return lo, hi


def int8_graph(float_bytes, calib_inputs, in_name, out_name, out_range=(0.0, 1.0), calibration="minmax",
               percentile=99.9):
    """calibration: how each activation's range is chosen from the calibration inputs,
    "minmax" (their least and greatest value), "percentile" or "mse" (see _ranges)."""
    model = onnx.load_from_string(float_bytes)
    g = model.graph
    relu_outputs = {n.output[0] for n in g.node if n.op_type == "Relu"}
    ranges = _ranges(model, calib_inputs, calibration, relu_outputs, percentile)
    ranges[out_name] = out_range

    consumers = {}
    for n in g.node:
        for t in n.input:
            consumers.setdefault(t, []).append(n)
    b = _Builder(model, ranges, in_name)
    b.f[in_name] = in_name
    folded = set()
    for n in g.node:
        if id(n) in folded:
            continue
        out = n.output[0]
        nxt = consumers.get(out, [])
        relu = nxt[0] if len(nxt) == 1 and nxt[0].op_type == "Relu" and out != out_name else None
        if n.op_type in ("Conv", "Add"):
            # A folded Relu's input has no other reader: the layer writes the Relu's output.
            target = out
            if relu is not None:
                folded.add(id(relu))
                target = relu.output[0]
                b.params[target] = _act_params(0.0, ranges[target][1])
            (b.conv if n.op_type == "Conv" else b.add)(n, target)
        else:
            b.float_op(n)

    if out_name in b.q:
        q, s, z = b.declare_q(out_name)
        b.nodes.append(helper.make_node("DequantizeLinear", [q, s, z], [out_name]))
    else:
        b.nodes[-1].output[0] = out_name
    graph = helper.make_graph(b.nodes, g.name or "int8", list(g.input), list(g.output), b.inits)
    q = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13), helper.make_opsetid(MS_DOMAIN, 1)])
    q.ir_version = 7
    q.producer_name = model.producer_name
    q.doc_string = model.doc_string
    q.metadata_props.extend(model.metadata_props)
    return uint8_activations.rewrite(q.SerializeToString())
