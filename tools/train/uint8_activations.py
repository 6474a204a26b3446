"""Rewrites an 8-bit ONNX graph so that its activations are uint8 instead of int8.

    /usr/bin/python3 tools/train/uint8_activations.py IN.bin OUT.bin [--check]

Every activation zero point moves up by 128 and becomes uint8 (QuantizeLinear,
DequantizeLinear, QLinearConv's input and output, QLinearAdd's three); the weights stay int8
with their zero points. Since every 8-bit value moves by the same 128 as its zero point, each
real value the graph stands for is unchanged and the outputs are bit-identical; runtimes with
u8 x s8 kernels (VNNI) take the fast path for such graphs. A graph that already has uint8
activations comes back unchanged. --check runs both graphs through OpenCV DNN on random
inputs and fails unless the outputs are equal.

    rewrite(onnx_bytes) -> onnx bytes   (for tools/train/quantize.py)
"""

import sys

import numpy as np
import onnx
from onnx import TensorProto, numpy_helper

# Inputs of each 8-bit operator that are activation zero points.
_ACT_ZERO_POINTS = {
    "QuantizeLinear": (2,),
    "DequantizeLinear": (2,),
    "QLinearConv": (2, 7),
    "QLinearAdd": (2, 5, 7),
}


def rewrite(data):
    model = onnx.load_from_string(data)
    g = model.graph
    inits = {t.name: t for t in g.initializer}
    act, other = set(), set()
    for n in g.node:
        idx = _ACT_ZERO_POINTS.get(n.op_type, ())
        for i, name in enumerate(n.input):
            (act if i in idx else other).add(name)
    shared = act & other
    if shared:
        raise ValueError("zero points used for activations and weights alike: " + ", ".join(sorted(shared)))
    for name in sorted(act):
        t = inits.get(name)
        if t is None:
            raise ValueError("activation zero point %s is not an initializer" % name)
        if t.data_type == TensorProto.UINT8:
            continue
        if t.data_type != TensorProto.INT8:
            raise ValueError("zero point %s is neither int8 nor uint8" % name)
        z = numpy_helper.to_array(t).astype(np.int16) + 128
        t.CopyFrom(numpy_helper.from_array(z.astype(np.uint8), name))
    # Declared types of the 8-bit activations, where the graph lists them.
    for vi in list(g.value_info) + list(g.input) + list(g.output):
        tt = vi.type.tensor_type
        if tt.elem_type == TensorProto.INT8 and vi.name not in inits:
            tt.elem_type = TensorProto.UINT8
    onnx.checker.check_model(model)
    return model.SerializeToString()


def _opencv_outputs(data, inputs):
    import cv2

    net = cv2.dnn.readNetFromONNX(np.frombuffer(data, np.uint8))
    outs = []
    for x in inputs:
        net.setInput(x)
        outs.append(net.forward().copy())
    return outs


def check(before, after, seed=0):
    """Runs both graphs through OpenCV on random and flat inputs; returns the largest difference."""
    model = onnx.load_from_string(before)
    inp = model.graph.input[0]
    c = inp.type.tensor_type.shape.dim[1].dim_value
    rng = np.random.default_rng(seed)
    inputs = [rng.integers(0, 256, (1, c, 64, 72)).astype(np.float32) / 255.0 for _ in range(3)]
    inputs += [np.full((1, c, 32, 32), v, np.float32) for v in (0.0, 0.5, 1.0)]
    a, b = _opencv_outputs(before, inputs), _opencv_outputs(after, inputs)
    return max(float(np.abs(x - y).max()) for x, y in zip(a, b))


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 2:
        sys.exit(__doc__)
    with open(args[0], "rb") as f:
        before = f.read()
    after = rewrite(before)
    if "--check" in argv:
        diff = check(before, after)
        print("%s: largest output difference in OpenCV: %g" % (args[1], diff))
        if diff != 0.0:
            sys.exit("outputs differ")
    with open(args[1], "wb") as f:
        f.write(after)


if __name__ == "__main__":
    main(sys.argv[1:])
