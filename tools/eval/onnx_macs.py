#!/usr/bin/python3
"""MACs per patch of an ONNX network, counted from its convolutions.

    /usr/bin/python3 tools/eval/onnx_macs.py MODEL [--size 488] [--channels C]

The network's input is fixed to 1 x C x size x size, the shapes are carried through the
graph node by node (convolutions by their geometry; every other layer keeps the shape of its
first input, Concat adds up its channels), and each Conv, ConvTranspose, QLinearConv or ConvInteger node counts
(output pixels x output channels x input channels per group x kernel area) for a convolution,
(input pixels x input channels x output channels per group x kernel area) for a transposed one.
Element-wise layers are not counted.
"""

import argparse
import os

import numpy as np
import onnx
from onnx import helper

_CONV_WEIGHT_INPUT = {"Conv": 1, "ConvTranspose": 1, "ConvInteger": 1, "QLinearConv": 3}


def _shapes(model, input_shape):
    """Shapes of every tensor for the given input shape. ONNX's own shape inference stops at
    the contrib-domain layers of the 8-bit graphs (QLinearAdd), so they are carried here."""
    shapes = {i.name: list(i.dims) for i in model.graph.initializer}
    shapes[next(i.name for i in model.graph.input if i.name not in shapes)] = list(input_shape)
    for node in model.graph.node:
        a = {x.name: helper.get_attribute_value(x) for x in node.attribute}
        x = shapes[node.input[0]]
        if node.op_type in _CONV_WEIGHT_INPUT:
            w = shapes[node.input[_CONV_WEIGHT_INPUT[node.op_type]]]
            k = w[2:]
            st, pd = a.get("strides", [1, 1]), a.get("pads", [0, 0, 0, 0])
            if node.op_type == "ConvTranspose":
                op = a.get("output_padding", [0, 0])
                hw = [(x[2 + i] - 1) * st[i] - pd[i] - pd[i + 2] + k[i] + op[i] for i in range(2)]
                y = [x[0], w[1] * a.get("group", 1)] + hw
            else:
                dl = a.get("dilations", [1, 1])
                hw = [(x[2 + i] + pd[i] + pd[i + 2] - dl[i] * (k[i] - 1) - 1) // st[i] + 1 for i in range(2)]
                y = [x[0], w[0]] + hw
        elif node.op_type == "Concat":
            axis = a["axis"]
            y = list(x)
            y[axis] = sum(shapes[t][axis] for t in node.input)
        else:
            y = list(x)
        shapes[node.output[0]] = y
    return shapes


def count_macs(path, size=488, channels=None):
    """(MACs per size x size input patch, parameter count, input channels)."""
    model = onnx.load(path)
    inits = {i.name for i in model.graph.initializer}
    real_inputs = [i for i in model.graph.input if i.name not in inits]
    inp = real_inputs[0]
    dims = inp.type.tensor_type.shape.dim
    c = channels or (dims[1].dim_value if len(dims) > 1 and dims[1].HasField("dim_value") else 1)
    shapes = _shapes(model, [1, c, size, size])
    macs = 0
    for node in model.graph.node:
        if node.op_type not in _CONV_WEIGHT_INPUT:
            continue
        w = shapes.get(node.input[_CONV_WEIGHT_INPUT[node.op_type]])
        group = next((a.i for a in node.attribute if a.name == "group"), 1)
        if node.op_type == "ConvTranspose":
            x = shapes.get(node.input[0])
            if w is None or x is None:
                raise ValueError(f"{path}: no shape for {node.name}")
            # weight: Cin x Cout/group x kh x kw; every input pixel scatters a full kernel.
            macs += x[2] * x[3] * w[0] * w[1] * int(np.prod(w[2:]))
        else:
            y = shapes.get(node.output[0])
            if w is None or y is None:
                raise ValueError(f"{path}: no shape for {node.name}")
            # weight: Cout x Cin/group x kh x kw.
            macs += y[2] * y[3] * w[0] * w[1] * int(np.prod(w[2:]))
    params = sum(int(np.prod(i.dims)) for i in model.graph.initializer)
    return macs, params, c


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("models", nargs="+")
    p.add_argument("--size", type=int, default=488)
    p.add_argument("--channels", type=int, default=None)
    a = p.parse_args()
    print(f"{'model':58s} {'GMAC':>7s} {'MAC/px':>8s} {'params':>8s} {'KB':>7s}")
    for m in a.models:
        macs, params, _ = count_macs(m, a.size, a.channels)
        print(f"{m:58s} {macs / 1e9:7.3f} {macs / a.size ** 2:8.0f} {params:8d} "
              f"{os.path.getsize(m) / 1024:7.1f}")


if __name__ == "__main__":
    main()
