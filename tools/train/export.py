"""ONNX export of the trained networks under the file and tensor names the settings use.

export_task(task, net, calib_inputs, repo) writes the float model and its 8-bit variant
and checks both with OpenCV DNN against PyTorch. The 8-bit variants are int8 graphs
(quantize.py: 8-bit weights and activations calibrated on the training inputs given); their
uint8 input and output are described by scale and zero point in the metadata
(varelo.quant.<tensor>.scale / .zero_point, real = scale * (zero_point + q)), which the host
NN adapter reads. The RGB 8-bit variants take the 3 image channels only
(the 8-bit pre-processing writes no parameter channels): the parameter values of the
bundled settings are folded into the first convolution's bias.

The RGB models also carry an output offset for the library's 8-bit frame path, added to the
bias of their last layer (RGB_OUTPUT_OFFSET, 8-bit units, measured by
tools/eval/calibrate_offset.py on training and validation photographs): on NV21 and NV12
frames the library converts YUV to RGB without a rounding constant, which leaves the
network's input about half a level low, and the float writer truncates the output toward zero
(the 8-bit network's output is rounded by the adapter). The 8-bit variants serve 8-bit frames
only and take the whole offset; the float models also serve 16-bit frames, where any offset
is an error, so theirs is a choice between the two paths (models/RgbSR/README.md).
"""

import copy
import io
import os

import numpy as np
import onnx
import torch
from onnx import helper

import degrade
import quantize

# Parameter channels of the bundled settings (config/rgbSRconfig.xml): param0 is the
# noise level of the mode's frames, noise sigma (8-bit units) / degrade.NOISE_UNIT.
RGB_PARAMS = {
    "quad": [round(degrade.noise_param(sum(degrade.QUAD_NOISE) / 2), 3), 0.0, 0.0],
    "remosaic": [round(degrade.noise_param(sum(degrade.REMOSAIC_NOISE) / 2), 3), 0.0, 0.0],
}

# (float model, 8-bit variant), in 8-bit units.
RGB_OUTPUT_OFFSET = {
    "quad": (0.0, 0.4),
    "remosaic": (0.0, 0.5),
}

FILES = {
    "text": ("TextSR", "text_enhance_fp.bin", "text_enhance_quant.bin", "input"),
    "moire": ("DeMoire", "demoire_fp.bin", "demoire_quant.bin", "input"),
    "quad": ("RgbSR", "rgb_superResolution_fp.bin", "rgb_superResolution_quant.bin", "Placeholder"),
    "remosaic": ("RgbSR", "rgb_superResolution_tele_remosaic_fp.bin",
                 "rgb_superResolution_tele_remosaic_quant.bin", "Placeholder"),
}

DOCS = {
    "text": "Text restoration of the luma plane (deblur, denoise, sharpen), residual three-scale CNN",
    "moire": "Screen-moire removal of the luma plane, residual three-scale CNN",
    "quad": "2x RGB super-resolution of clean binned frames; parameter channel 0 = noise level",
    "remosaic": "2x RGB super-resolution of noisy remosaicked frames; parameter channel 0 = noise level",
}


def to_onnx(module, channels, in_name, doc, props):
    module.eval()
    buf = io.BytesIO()
    dummy = torch.zeros(1, channels, 64, 64)
    torch.onnx.export(module, dummy, buf, input_names=[in_name], output_names=["output"],
                      opset_version=11, do_constant_folding=True,
                      dynamic_axes={in_name: {0: "N", 2: "H", 3: "W"}, "output": {0: "N", 2: "H", 3: "W"}})
    model = onnx.load_from_string(buf.getvalue())
    model.producer_name = "varelo-train"
    model.doc_string = doc
    if props:
        helper.set_model_props(model, props)
    onnx.checker.check_model(model)
    return model.SerializeToString()


def check_with_opencv(data, module, channels, in_name, x=None):
    """Largest difference of OpenCV DNN's run of `data` from PyTorch's run of `module`, on x
    (default: a random 72 x 88 input)."""
    import cv2
    net = cv2.dnn.readNetFromONNX(np.frombuffer(data, np.uint8))
    if x is None:
        x = np.random.default_rng(3).random((1, channels, 72, 88)).astype(np.float32)
    net.setInput(x, in_name)
    got = net.forward("output")
    with torch.no_grad():
        want = module(torch.from_numpy(x)).numpy()
    assert got.shape == want.shape, (got.shape, want.shape)
    return float(np.abs(got - want).max())


def calibrate_output(module, inputs):
    """Output range of the network on training inputs, within the [0, 1] the library keeps."""
    with torch.no_grad():
        outs = np.concatenate([module(x).numpy().ravel() for x in inputs])
    lo = max(0.0, float(np.percentile(outs, 0.001)))
    hi = min(1.0, float(np.percentile(outs, 99.999)))
    scale = (hi - lo) / 255.0
    zp = int(round(lo / scale))
    return scale, zp


def export_task(task, net, calib_inputs, repo, params=None, offsets=None):
    """params and offsets (RGB only) replace RGB_PARAMS[task] and RGB_OUTPUT_OFFSET[task]."""
    folder, fp_name, q_name, in_name = FILES[task]
    out_dir = os.path.join(repo, "models", folder)
    os.makedirs(out_dir, exist_ok=True)
    if task in ("quad", "remosaic"):
        fp_mod = net.plain()
        q_mod = net.plain(fixed_params=params or RGB_PARAMS[task])
        offsets = offsets or RGB_OUTPUT_OFFSET[task]
        with torch.no_grad():
            fp_mod.up.bias += offsets[0] / 255.0
            q_mod.up.bias += offsets[1] / 255.0
        fp_ch, q_ch = 6, 3
        calib_q = [x[:, :3].clone() for x in calib_inputs]
    else:
        # The library truncates float outputs to 8-bit samples: half a step more makes the
        # truncation round (white paper stays 255). The 8-bit path rounds in the adapter.
        fp_mod, q_mod = copy.deepcopy(net), net
        with torch.no_grad():
            fp_mod.tail.bias += 0.5 / 255.0
        fp_ch = q_ch = 1
        calib_q = calib_inputs
    # The text network adds a residual to its input and must give back any 8-bit sample as it
    # came (a black or white frame): its output keeps the library's whole [0, 1], whatever
    # the calibration pages reach.
    scale, zp = (1.0 / 255.0, 0) if task == "text" else calibrate_output(q_mod, calib_q)
    props = {
        "varelo.quant.%s.scale" % in_name: "%.9g" % (1.0 / 255.0),
        "varelo.quant.%s.zero_point" % in_name: "0",
        "varelo.quant.output.scale": "%.9g" % scale,
        "varelo.quant.output.zero_point": str(zp),
    }
    results = {}
    for name, mod, ch, p, doc in ((fp_name, fp_mod, fp_ch, None, DOCS[task]),
                                  (q_name, q_mod, q_ch, props, DOCS[task] + "; int8 graph")):
        data = to_onnx(mod, ch, in_name, doc, p)
        check_x = None
        if p is not None:
            data = quantize.int8_graph(data, [x.numpy() for x in calib_q], in_name, "output",
                                       out_range=(scale * zp, scale * (zp + 255)))
            # Random noise lies far outside the calibrated ranges: check on training input.
            check_x = calib_q[0][:4].numpy()
        diff = check_with_opencv(data, mod, ch, in_name, check_x)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        results[name] = dict(bytes=len(data), opencv_max_diff=diff)
        print(f"wrote models/{folder}/{name}: {len(data)} bytes, OpenCV vs PyTorch max diff {diff:.2e}",
              flush=True)
    print(f"output quantisation: scale {scale:.9g} zero point {zp}", flush=True)
    return results
