#!/usr/bin/python3
"""Seams where patches meet: a bundled model over a whole frame through the library's tiling
engine against the same network run once over the whole padded frame with OpenCV DNN.

    /usr/bin/python3 tools/eval/seam_check.py [--algo text|rgb] [--mode quad|remosaic] [--image FILE]

The library mirror-pads the frame by half the patch overlap (the edge pixel repeated), cuts
it into overlapping patches, runs each and cross-fades them back. The reference pads the
same way, runs the network on the whole padded frame at once and crops the border off, so
the only differences left are those of the tiling: the network's view cut at patch edges and
the cross-fade. Prints the maximum and mean absolute difference in 8-bit units over the
frame, and over the pixels within 16 of a patch edge.
"""

import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import varelo_runner  # noqa: E402

ROOT = varelo_runner.ROOT


def _net(path, threads):
    cv2.setNumThreads(threads)
    with open(path, "rb") as f:
        data = f.read()
    return cv2.dnn.readNetFromONNX(np.frombuffer(data, np.uint8))


def _run_whole(net, x_chw):
    net.setInput(x_chw[None].astype(np.float32))
    return net.forward()[0]


def _edge_mask(length, step, overlap, scale):
    """True at output positions within `overlap` (output units) of a patch seam."""
    m = np.zeros(length, bool)
    s = step * scale
    for e in range(s, length, s):
        m[max(0, e - overlap): e + overlap] = True
    return m


def seam_text(v, image, threads, mode=None):
    y = image if image.ndim == 2 else cv2.cvtColor(image, cv2.COLOR_RGB2GRAY)
    h, w = (y.shape[0] // 2) * 2, (y.shape[1] // 2) * 2
    y = np.ascontiguousarray(y[:h, :w])
    border = int(v.setting("text", "overrideW")) // 2
    tiled = v.luma("text", y).astype(np.float64)
    model = os.path.join(v.setting("text", "ModelPath"), v.setting("text", "ModelName"))
    padded = np.pad(y, border, mode="symmetric").astype(np.float32) / 255.0
    out = _run_whole(_net(model, threads), padded[None])[0]
    whole = np.clip(out[border:-border, border:-border] * 255.0, 0, 255)
    # The library truncates toward zero into 8 bits; so does the reference.
    whole = np.floor(whole)
    return model, tiled, whole, 1


def seam_rgb(v, image, threads, mode="quad"):
    rgb = image if image.ndim == 3 else np.repeat(image[..., None], 3, 2)
    x = rgb.astype(np.float32) / 255.0
    border = int(v.setting("rgb", "overrideW")) // 2
    tiled = v.rgb(mode, x) * 255.0
    group = "TeleQuad" if mode == "quad" else "TeleRemosaic"
    model = os.path.join(v.setting("rgb", "ModelPath"), v.setting("rgb", "FloatModeName", group=group))
    extra = int(v.setting("rgb", "AdditionalParamChannel", group=group))
    params = [float(p) for p in v.setting("rgb", "ParamValue", group=group).split()][:extra]
    q = np.clip(np.rint(x * 16383.0), 0, 16383) / 16383.0  # the 14-bit frame the library gets
    padded = np.pad(q, ((border, border), (border, border), (0, 0)), mode="symmetric").astype(np.float32)
    chw = np.concatenate([padded.transpose(2, 0, 1)] +
                         [np.full((1,) + padded.shape[:2], p, np.float32) for p in params])
    out = _run_whole(_net(model, threads), chw).transpose(1, 2, 0)
    b2 = 2 * border
    whole = np.clip(out[b2:-b2, b2:-b2], 0, 1)
    whole = np.floor(whole * 16383.0) / 16383.0 * 255.0
    return model, tiled, whole, 2


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--algo", choices=["text", "rgb"], default="text")
    p.add_argument("--mode", choices=["quad", "remosaic"], default="quad", help="RGB: the tele mode")
    p.add_argument("--image", help="input image (default: a held-out page or photograph)")
    p.add_argument("--threads", type=int, default=2)
    p.add_argument("--models", help="model directory (default: models/)")
    a = p.parse_args()

    if a.image:
        img = cv2.cvtColor(cv2.imread(a.image), cv2.COLOR_BGR2RGB)
    elif a.algo == "text":
        import datasets
        img = datasets.dense_page((1600, 1200)).degraded
    else:
        import datasets
        img = datasets.rgb_images(a.mode, crop=1800, count=1, largest=True)[0].degraded
    v = varelo_runner.Varelo(models=a.models)
    try:
        model, tiled, whole, scale = (seam_text if a.algo == "text" else seam_rgb)(v, img, a.threads, a.mode)
        step = int(v.setting(a.algo, "NetInputW")) - int(v.setting(a.algo, "overrideW"))
    finally:
        v.close()
    diff = np.abs(tiled - whole)
    if diff.ndim == 3:
        diff = diff.max(axis=2)
    rows = _edge_mask(diff.shape[0], step, 16 * scale, scale)
    cols = _edge_mask(diff.shape[1], step, 16 * scale, scale)
    near = rows[:, None] | cols[None, :]
    print(f"seam check: {os.path.relpath(model, ROOT)} over a {img.shape[1]}x{img.shape[0]} frame "
          f"(patch step {step})")
    print(f"  whole frame  max {diff.max():.2f}  mean {diff.mean():.4f}  (8-bit units); "
          f"99.9th percentile {np.percentile(diff, 99.9):.2f}")
    big = np.argwhere(diff > 10)
    if len(big):
        def spans(v):
            v = np.unique(v)
            cuts = np.flatnonzero(np.diff(v) > 1)
            return ", ".join(f"{a}-{b}" for a, b in zip(np.r_[v[0], v[cuts + 1]], np.r_[v[cuts], v[-1]]))
        print(f"  {len(big)} pixels differ by more than 10, in output columns {spans(big[:, 1])}")
    if near.any():
        print(f"  near seams   max {diff[near].max():.2f}  mean {diff[near].mean():.4f}")
        print(f"  elsewhere    max {diff[~near].max():.2f}  mean {diff[~near].mean():.4f}")
    return 0 if diff.mean() < 0.5 else 1


if __name__ == "__main__":
    sys.exit(main())
