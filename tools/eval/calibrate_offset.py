#!/usr/bin/python3
"""Output offsets of the RGB super-resolution models for the 8-bit frame path, measured
through the library on training and validation photographs (never on the held-out images).

    /usr/bin/python3 tools/eval/calibrate_offset.py [--mode quad|remosaic]
        [--offsets 0,0.25,0.5,0.75] [--split val|train|both] [--count N]
        [--models DIR]

On 8-bit frames the library converts NV21 to RGB without a rounding constant (the chroma
terms lose up to one level per channel), and the float writer truncates the network output
toward zero into 8 bits (half a level on average); the 8-bit network's output is rounded by
the adapter instead. 16-bit frames (14-bit samples) lose nothing to speak of. A constant added
to the bias of the network's last layer (in 8-bit units) takes the loss back on the 8-bit path;
on the 16-bit path the float model would carry it as an error. For every offset this prints
the mean luma error (output - original) and the luma PSNR of the float model on 16-bit frames,
of the float model on NV21 frames and of the 8-bit model on NV21 frames, with bicubic x2 of
the same half-size frames. The offsets are added to copies of the models in a temporary
directory; export.py folds the chosen ones into the bundled files.
"""

import argparse
import os
import shutil
import sys
import tempfile
import zlib

import numpy as np
import onnx
from onnx import numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import datasets  # noqa: E402
import metrics  # noqa: E402
import varelo_runner  # noqa: E402

import degrade  # noqa: E402  (tools/train, on the path through datasets)
import sources  # noqa: E402

SHAVE = 4
FILES = {"quad": ("rgb_superResolution_fp.bin", "rgb_superResolution_quant.bin"),
         "remosaic": ("rgb_superResolution_tele_remosaic_fp.bin", "rgb_superResolution_tele_remosaic_quant.bin")}


def add_output_offset(path, offset):
    """Adds `offset` (in [0, 1] units) to the bias of the layer that writes "output"."""
    model = onnx.load(path)
    node = next(n for n in model.graph.node if "output" in n.output)
    inits = {i.name: i for i in model.graph.initializer}
    if len(node.input) < 3 or node.input[2] not in inits:
        raise RuntimeError(f"{path}: the last layer has no bias initializer")
    b = inits[node.input[2]]
    b.CopyFrom(numpy_helper.from_array(numpy_helper.to_array(b) + np.float32(offset), b.name))
    onnx.save(model, path)


def _opaque_window(rgb, mask, side):
    """The centre crop when it is opaque, else the first opaque window on a coarse grid."""
    h, w = rgb.shape[:2]
    ch, cw = min(h, side) // 2 * 2, min(w, side) // 2 * 2
    y0, x0 = (h - ch) // 2, (w - cw) // 2
    cands = [(y0, x0)] + [(y, x) for y in range(0, h - ch + 1, max(1, ch // 4))
                          for x in range(0, w - cw + 1, max(1, cw // 4))]
    for y, x in cands:
        if mask[y:y + ch, x:x + cw].all():
            return np.ascontiguousarray(rgb[y:y + ch, x:x + cw])
    return None


def photo_frames(mode, split, count, crop=640, seed=4242):
    """(name, HR crop, half-size degraded frame) of the training or validation photographs,
    degraded as in training, seeded by name."""
    fn = degrade.degrade_quad if mode == "quad" else degrade.degrade_remosaic
    paths = [pth for s in (("train", "val") if split == "both" else (split,)) for pth in sources.photo_files(s)]
    out = []
    for path in paths:
        rgb, mask = sources.load_rgb(path)
        hr = _opaque_window(rgb, mask, crop)
        if hr is None or min(hr.shape[:2]) < 160:
            continue
        rng = np.random.default_rng([seed, zlib.crc32(path.encode())])
        out.append((os.path.basename(path), hr, fn(hr, rng)))
        if count and len(out) >= count:
            break
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--mode", choices=sorted(FILES), default="quad")
    p.add_argument("--offsets", default="0,0.25,0.5,0.75", help="comma-separated, 8-bit units")
    p.add_argument("--split", choices=["val", "train", "both"], default="both",
                   help="which photographs (never the held-out ones)")
    p.add_argument("--count", type=int, default=None)
    p.add_argument("--models", default=os.path.join(varelo_runner.ROOT, "models"))
    a = p.parse_args()
    os.environ.setdefault("VARELO_NN_THREADS", "2")

    frames = photo_frames(a.mode, a.split, a.count)
    refs = [metrics.luma(hr) for _, hr, _ in frames]
    base = [metrics.psnr(r, metrics.luma(datasets.bicubic2x(lr)), SHAVE) for r, (_, _, lr) in zip(refs, frames)]
    print(f"{a.mode}: {len(frames)} {a.split} photographs, bicubic x2 {np.mean(base):.2f} dB")
    print(f"{'offset':>6s}  {'path':16s} {'bias':>6s} {'dB':>7s} {'gain':>6s} {'median':>6s}")
    tmp = tempfile.mkdtemp(prefix="varelo-offset-")
    try:
        for off in [float(o) for o in a.offsets.split(",")]:
            mdir = os.path.join(tmp, f"m{off}")
            shutil.copytree(a.models, mdir)
            for name in FILES[a.mode]:
                add_output_offset(os.path.join(mdir, "RgbSR", name), off / 255.0)
            v = varelo_runner.Varelo(models=mdir)
            try:
                rows = {"float 16-bit": [], "float nv21": [], "quant nv21": []}
                for ref, (_, hr, lr) in zip(refs, frames):
                    out = metrics.luma(np.clip(v.rgb(a.mode, lr.astype(np.float32) / 255.0), 0, 1))
                    rows["float 16-bit"].append(out)
                    rows["float nv21"].append(v.rgb_nv21(a.mode, lr, quant=False))
                    rows["quant nv21"].append(v.rgb_nv21(a.mode, lr, quant=True))
            finally:
                v.close()
            for path, outs in rows.items():
                bias = np.mean([np.mean(metrics.crop_border(o, SHAVE) - metrics.crop_border(r, SHAVE))
                                for o, r in zip(outs, refs)])
                ps = [metrics.psnr(r, o, SHAVE) for r, o in zip(refs, outs)]
                gains = np.array(ps) - np.array(base)
                print(f"{off:6.2f}  {path:16s} {bias:+6.2f} {np.mean(ps):7.2f} {np.mean(gains):+6.2f} "
                      f"{np.median(gains):+6.2f}", flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
