#!/usr/bin/python3
"""Trains the colour moire model (MoireRGBNet, 3 -> 3 channels) and exports it.

    /usr/bin/python3 tools/train/train_moire_rgb.py [--work DIR] [--threads N] [--workers N]
        [--steps N] [--export-only] [--out DIR]

Training pairs come from a mix of two screen generators: screen_panel.capture (a sub-pixel
panel rendered at several times the camera resolution, lens, Bayer sensor, ISP; 80 %) and
degrade.make_moire (a stripe grid formula, 20 %); screen_sampled.shoot, written apart, is
never trained on and validates. Each generator draws faint and absent moire too.

Deterministic: the batch of step i is generated from the seed (SEED, i) whatever worker
makes it, so a rerun resumes from DIR/ckpt.pt (every 100 steps) and ends with the same
model. Every 1000 steps the validation PSNR (RGB) on crops of the validation photographs
from each generator is logged and kept in the checkpoint. The export writes
demoire_fp.bin (float, tensors "input" and "output", N x 3 x H x W in [0, 1]) and
demoire_quant.bin (int8 graph) into --out (default DIR/export); bundling is a copy into
models/DeMoire/ after the evaluation through the library.
"""

import argparse
import copy
import json
import math
import os
import sys
import time

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import degrade  # noqa: E402
import export  # noqa: E402
import nets  # noqa: E402
import quantize  # noqa: E402
import screen_panel  # noqa: E402
import screen_sampled  # noqa: E402
from train import Photos, charbonnier, luma_t, psnr  # noqa: E402

SEED = 53
CFG = dict(steps=24000, batch=12, crop=128, lr=2e-3, warmup=300, panel_p=0.8, luma_weight=0.5,
           min_detail=8.0, val_crop=192, val_count=24)
GENERATORS = ("panel", "formula", "sampled")


def make_pair(gen, photos, rng, crop, strength=None):
    """(input CHW float, target CHW float) in [0, 1] from one generator; strength None
    draws the generator's own mix of strong, faint and absent moire."""
    clean = photos.crop(rng, crop)
    if gen == "panel":
        bad, tgt, _ = screen_panel.capture(clean, rng, strength)
    elif gen == "sampled":
        bad, tgt, _ = screen_sampled.shoot(clean, rng, strength)
    else:
        if strength is None:
            strength = rng.uniform(0.6, 1.0) if rng.random() < 0.8 else rng.uniform(0.0, 0.6)
        bad, tgt = degrade.make_moire(clean, rng, strength=strength), clean
    f = lambda a: a.astype(np.float32).transpose(2, 0, 1) / 255.0  # noqa: E731
    return f(bad), f(tgt)


class Batches(torch.utils.data.Dataset):
    """Batch i, generated from the seed (seed, i): the same whichever worker makes it."""

    seed = SEED

    def __init__(self, photos, cfg, start):
        self.photos, self.cfg, self.start = photos, cfg, start

    def __len__(self):
        return self.cfg["steps"] - self.start

    def pair(self, rng):
        """One training pair of the batch."""
        gen = "panel" if rng.random() < self.cfg["panel_p"] else "formula"
        return make_pair(gen, self.photos, rng, self.cfg["crop"])

    def __getitem__(self, i):
        rng = np.random.default_rng([self.seed, self.start + i])
        xs, ys = zip(*[self.pair(rng) for _ in range(self.cfg["batch"])])
        return torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(ys))


def lr_at(cfg, step, floor=0.02):
    """Warm-up, then a cosine from cfg["lr"] down to floor x cfg["lr"] at cfg["steps"]."""
    frac = step / cfg["steps"]
    return cfg["lr"] * min(1.0, (step + 1) / cfg["warmup"]) * (floor + (1 - floor) * 0.5 * (1 + math.cos(math.pi * frac)))


def train_step(net, opt, x, y, cfg, lr):
    """One Adam step at `lr` on Charbonnier loss of RGB plus cfg["luma_weight"] x of luma; y is
    the target, or (target, weights) with a loss weight per pair (their weighted mean), or
    (target, weights, max_weights): each pair's largest absolute error of any pixel and colour
    added at its max_weight (a flat fill's worst pixel, which a mean hardly sees)."""
    for g in opt.param_groups:
        g["lr"] = lr * g.get("lr_scale", 1.0)
    out = net(x)
    if isinstance(y, (tuple, list)):
        y, w, wmax = y if len(y) == 3 else (*y, None)

        def per_pair(a, b):
            return torch.sqrt((a - b) ** 2 + 1e-6).mean(dim=(1, 2, 3))

        loss = per_pair(out, y) + cfg["luma_weight"] * per_pair(luma_t(out), luma_t(y))
        if wmax is not None:
            loss = loss + wmax * (out - y).abs().amax(dim=(1, 2, 3))
        loss = (loss * w).sum() / w.sum()
    else:
        loss = charbonnier(out, y) + cfg["luma_weight"] * charbonnier(luma_t(out), luma_t(y))
    opt.zero_grad()
    loss.backward()
    opt.step()
    return loss


def _worker_init(_):
    torch.set_num_threads(1)
    cv2.setNumThreads(1)


def batch_loader(batches, workers):
    """The batches in order, made by `workers` loader processes (none: in this process)."""
    return torch.utils.data.DataLoader(batches, batch_size=None, shuffle=False, num_workers=workers,
                                       worker_init_fn=_worker_init, prefetch_factor=4 if workers else None)


def validation_sets(cfg):
    photos = Photos("val")
    sets = {}
    for k, gen in enumerate(GENERATORS):
        rng = np.random.default_rng([SEED + 1000, k])
        # Full-strength moire: the absent cases' input equals the target and would rule the mean.
        sets[gen] = [make_pair(gen, photos, rng, cfg["val_crop"], 1.0) for _ in range(cfg["val_count"])]
    return sets


def validate(net, sets):
    res = {}
    with torch.no_grad():
        for gen, pairs in sets.items():
            got, base = [], []
            for x, y in pairs:
                out = net(torch.from_numpy(x[None])).numpy()[0]
                got.append(psnr(out, y))
                base.append(psnr(x, y))
            res[gen] = dict(psnr=float(np.mean(got)), baseline=float(np.mean(base)),
                            worst=float(np.min(np.array(got) - np.array(base))))
    return res


def export_model(net, calib, out_dir, quant_calib=None, calibration="minmax", percentile=99.9):
    """quant_calib (default calib) calibrates the 8-bit graph's activations, by
    quantize.int8_graph's `calibration` and `percentile`; calib the output range."""
    os.makedirs(out_dir, exist_ok=True)
    net.eval()
    fp_mod = copy.deepcopy(net)
    with torch.no_grad():
        # The library truncates float outputs to 8 bits: half a step makes it round.
        fp_mod.tail.bias += 0.5 / 255.0
    doc = "Screen-moire removal in colour (packed RGB in [0, 1]), residual four-scale CNN"
    data = export.to_onnx(fp_mod, 3, "input", doc, None)
    diff = export.check_with_opencv(data, fp_mod, 3, "input")
    with open(os.path.join(out_dir, "demoire_fp.bin"), "wb") as f:
        f.write(data)
    scale, zp = export.calibrate_output(net, calib)
    props = {"varelo.quant.input.scale": "%.9g" % (1.0 / 255.0), "varelo.quant.input.zero_point": "0",
             "varelo.quant.output.scale": "%.9g" % scale, "varelo.quant.output.zero_point": str(zp)}
    qdata = export.to_onnx(net, 3, "input", doc + "; int8 graph", props)
    qdata = quantize.int8_graph(qdata, [x.numpy() for x in (quant_calib or calib)], "input", "output",
                                out_range=(scale * zp, scale * (zp + 255)), calibration=calibration,
                                percentile=percentile)
    qdiff = export.check_with_opencv(qdata, net, 3, "input", calib[0][:4].numpy())
    with open(os.path.join(out_dir, "demoire_quant.bin"), "wb") as f:
        f.write(qdata)
    return dict(fp_bytes=len(data), fp_opencv_max_diff=diff, quant_bytes=len(qdata), quant_opencv_max_diff=qdiff)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--work", default="/work/ckpt/moire")
    ap.add_argument("--out", default=None)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--steps", type=int, default=None)
    ap.add_argument("--export-only", action="store_true")
    ap.add_argument("--stop-at", type=int, default=None,
                    help="train to this step of the schedule (its learning rates unchanged), then export")
    args = ap.parse_args()
    cfg = dict(CFG)
    if args.steps:
        cfg["steps"] = args.steps
    torch.set_num_threads(args.threads)
    cv2.setNumThreads(1)
    torch.manual_seed(SEED)
    os.makedirs(args.work, exist_ok=True)
    ckpt_path = os.path.join(args.work, "ckpt.pt")

    net = nets.MoireRGBNet()
    opt = torch.optim.Adam(net.parameters(), lr=cfg["lr"])
    step, elapsed, history = 0, 0.0, []
    if os.path.isfile(ckpt_path):
        ck = torch.load(ckpt_path)
        net.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step, elapsed, history = ck["step"], ck["elapsed"], ck["history"]
        print(f"resumed at step {step}", flush=True)
    photos = Photos("train", cfg["min_detail"])
    sets = validation_sets(cfg)
    macs = nets.macs_per_pixel(net, (1, 3, 64, 64))
    params = sum(p.numel() for p in net.parameters())
    print(f"MoireRGBNet: {params} parameters, {macs:.0f} MAC per pixel, "
          f"{macs * 488 * 488 / 1e9:.2f} GMAC per 488x488 patch", flush=True)

    t0 = time.time() - elapsed
    last = min(cfg["steps"], args.stop_at or cfg["steps"])
    if not args.export_only and step < last:
        net.train()
        for x, y in batch_loader(Batches(photos, cfg, step), args.workers):
            lr = lr_at(cfg, step)
            loss = train_step(net, opt, x, y, cfg, lr)
            step += 1
            if step % 50 == 0:
                print(f"step {step} loss {loss.item():.5f} lr {lr:.2e} {time.time() - t0:.0f}s", flush=True)
            if step % 1000 == 0 or step == cfg["steps"]:
                net.eval()
                res = validate(net, sets)
                net.train()
                history.append(dict(step=step, seconds=time.time() - t0, val=res))
                print("val step %d: " % step + ", ".join(
                    f"{g} {r['psnr']:.2f} dB (input {r['baseline']:.2f}, gain {r['psnr'] - r['baseline']:+.2f}, "
                    f"worst {r['worst']:+.2f})" for g, r in res.items()), flush=True)
            if step % 100 == 0 or step == cfg["steps"] or step == last:
                tmp = ckpt_path + ".tmp"
                torch.save(dict(model=net.state_dict(), opt=opt.state_dict(), step=step,
                                elapsed=time.time() - t0, history=history), tmp)
                os.replace(tmp, ckpt_path)
            if step >= last:
                break
    net.eval()
    calib = [Batches(photos, cfg, 0)[10 ** 6 + i][0] for i in range(4)]
    files = export_model(net, calib, args.out or os.path.join(args.work, "export"))
    info = dict(steps=step, seconds=round(time.time() - t0), params=params, macs_per_pixel=round(macs),
                cfg=cfg, files=files, history=history[-3:])
    with open(os.path.join(args.work, "summary.json"), "w") as f:
        json.dump(info, f, indent=1)
    print(json.dumps(info), flush=True)


if __name__ == "__main__":
    main()
