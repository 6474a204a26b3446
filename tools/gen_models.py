#!/usr/bin/python3
"""Writes the small test ONNX models under models/test that the host NN adapter runs.

Rerun from the repository root with Debian's interpreter (the python3 on PATH may not
see Debian's modules; `scripts/bootstrap --tools` installs python3-onnx and numpy):

    /usr/bin/python3 tools/gen_models.py            # writes models/
    /usr/bin/python3 tools/gen_models.py --out DIR  # writes elsewhere

The output is deterministic, so rerunning leaves committed files unchanged.

Every network takes NCHW float input with free batch, height and width, so the same file
serves the 488 x 488 default patch and whatever patch sizes a test uses. Identity and
upscaling networks are built so that float results are exact:
  * identity: a 1x1 convolution with weight 1 and bias 0 (x * 1 + 0 == x);
  * 2x upscaling: a ConvTranspose with kernel 2, stride 2, weight 1 from image channel i to
    output channel i and 0 from every other input (the additional parameter channels), so
    every output pixel is its source pixel (nearest-neighbour upscaling). A quantised model
    is fed 8-bit samples of the image channels only, never the parameter channels, so the
    quantised 2x model takes 3 channels.

The host adapter reads these metadata_props of a model:
  varelo.fail_run          the n-th run after a load fails (1-based)
  varelo.delay_ms          every run sleeps this many milliseconds after computing
  varelo.run_ms            every run takes at least this many milliseconds in total
  varelo.fail_unload       "1": unloading the model reports a failure
  varelo.quant.<tensor>.scale, varelo.quant.<tensor>.zero_point
                           quantisation of a uint8 tensor bound to <tensor>
                           (default scale 1/255, zero point 0); real = scale * (zp + q)
"""

import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 11
IR_VERSION = 6


def value_info(name, channels):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, ["N", channels, "H", "W"])


def finish(graph, props, doc):
    model = helper.make_model(graph, producer_name="varelo-gen_models",
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    model.doc_string = doc
    if props:
        helper.set_model_props(model, props)
    onnx.checker.check_model(model)
    return model


def identity(channels, in_name, out_name, props=None, doc="identity"):
    weight = np.zeros((channels, channels, 1, 1), dtype=np.float32)
    for c in range(channels):
        weight[c, c, 0, 0] = 1.0
    bias = np.zeros((channels,), dtype=np.float32)
    node = helper.make_node("Conv", [in_name, "identity_w", "identity_b"], [out_name],
                            name="identity_conv", kernel_shape=[1, 1])
    graph = helper.make_graph(
        [node], "identity",
        [value_info(in_name, channels)], [value_info(out_name, channels)],
        initializer=[numpy_helper.from_array(weight, "identity_w"),
                     numpy_helper.from_array(bias, "identity_b")])
    return finish(graph, props, doc)


def upscale2x_nearest(image_channels, extra_channels, in_name, out_name, props=None):
    cin = image_channels + extra_channels
    weight = np.zeros((cin, image_channels, 2, 2), dtype=np.float32)  # ConvTranspose: (Cin, Cout, kH, kW)
    for c in range(image_channels):
        weight[c, c, :, :] = 1.0
    bias = np.zeros((image_channels,), dtype=np.float32)
    node = helper.make_node("ConvTranspose", [in_name, "up_w", "up_b"], [out_name], name="upscale",
                            kernel_shape=[2, 2], strides=[2, 2])
    graph = helper.make_graph(
        [node], "upscale2x_nearest",
        [value_info(in_name, cin)], [value_info(out_name, image_channels)],
        initializer=[numpy_helper.from_array(weight, "up_w"), numpy_helper.from_array(bias, "up_b")])
    return finish(graph, props, "2x nearest-neighbour upscaling of the image channels; "
                                "the additional parameter channels have weight 0")


def upscale2x_conv(image_channels, extra_channels, features, in_name, out_name):
    """A small real network: 3x3 convolution, ReLU, then a 2x ConvTranspose (fixed seed)."""
    rng = np.random.default_rng(20240601)
    cin = image_channels + extra_channels
    w1 = (rng.standard_normal((features, cin, 3, 3)) * 0.2).astype(np.float32)
    b1 = (rng.standard_normal((features,)) * 0.05).astype(np.float32)
    w2 = (rng.standard_normal((features, image_channels, 2, 2)) * 0.2).astype(np.float32)
    b2 = np.full((image_channels,), 0.5, dtype=np.float32)
    nodes = [
        helper.make_node("Conv", [in_name, "c1_w", "c1_b"], ["c1"], name="c1", kernel_shape=[3, 3],
                         pads=[1, 1, 1, 1]),
        helper.make_node("Relu", ["c1"], ["c1_relu"], name="c1_relu"),
        helper.make_node("ConvTranspose", ["c1_relu", "up_w", "up_b"], [out_name], name="upscale",
                         kernel_shape=[2, 2], strides=[2, 2]),
    ]
    graph = helper.make_graph(
        nodes, "upscale2x_conv",
        [value_info(in_name, cin)], [value_info(out_name, image_channels)],
        initializer=[numpy_helper.from_array(w1, "c1_w"), numpy_helper.from_array(b1, "c1_b"),
                     numpy_helper.from_array(w2, "up_w"), numpy_helper.from_array(b2, "up_b")])
    return finish(graph, None, "3x3 conv + ReLU + 2x ConvTranspose, random weights (benchmark load)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "models"))
    out = os.path.abspath(parser.parse_args().out)

    quant_custom = {
        "varelo.quant.input.scale": "0.003921569",
        "varelo.quant.input.zero_point": "0",
        "varelo.quant.output.scale": "0.007843138",
        "varelo.quant.output.zero_point": "-10",
    }
    # Test models only: the bundled product models are trained (tools/train/train.py).
    models = {
        "test/identity_1ch_fp.bin": identity(1, "input", "output"),
        "test/identity_1ch_quant.bin": identity(1, "input", "output", doc="identity, run quantised"),
        "test/identity_1ch_quant_custom.bin": identity(
            1, "input", "output", quant_custom, doc="identity with its own output quantisation"),
        "test/identity_3ch_fp.bin": identity(3, "input", "output"),
        "test/fail_run3.bin": identity(1, "input", "output", {"varelo.fail_run": "3"},
                                       doc="identity whose third run fails"),
        "test/delay_1200ms.bin": identity(1, "input", "output", {"varelo.delay_ms": "1200"},
                                          doc="identity, every run sleeps 1200 ms"),
        "test/fixed_5ms.bin": identity(1, "input", "output", {"varelo.run_ms": "5"},
                                       doc="identity, every run takes at least 5 ms"),
        "test/fail_unload.bin": identity(1, "input", "output", {"varelo.fail_unload": "1"},
                                         doc="identity whose unload reports a failure"),
        "test/upscale2x_rgb_fp.bin": upscale2x_nearest(3, 3, "Placeholder", "output"),
        # Quantised networks take the image channels only (no parameter channels).
        "test/upscale2x_rgb_quant.bin": upscale2x_nearest(3, 0, "Placeholder", "output"),
        "test/upscale2x_conv.bin": upscale2x_conv(3, 3, 8, "Placeholder", "output"),
    }
    for rel, model in models.items():
        path = os.path.join(out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = model.SerializeToString()
        with open(path, "wb") as f:
            f.write(data)
        print(f"{rel}: {len(data)} bytes")


if __name__ == "__main__":
    main()
