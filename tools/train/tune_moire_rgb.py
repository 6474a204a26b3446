#!/usr/bin/python3
"""Fine-tunes the colour moire model (MoireRGBNet) on two screen generators and validates it
on a third that it never trains on.

    /usr/bin/python3 tools/train/tune_moire_rgb.py [--work DIR] [--init FILE] [--threads N]
        [--workers N] [--stop-at STEP] [--export-only [--from CKPT]] [--out DIR]
        [--quant-batches N] [--quant-calibration minmax|percentile|mse] [--quant-percentile P]
    /usr/bin/python3 tools/train/tune_moire_rgb.py --rescore CKPT...

Start: the weights of --init (default the bundled models/DeMoire/demoire_rgb_fp.bin, the
export's rounding offset taken back out of the last bias; a round's cfg["net"] may name a wider
network, whose added layers keep their initialisation and learn at cfg["new_lr_scale"] x the
rate; the bundled model itself was tuned from train_moire_rgb.py's step-18 700 export, see models/DeMoire/README.md). Training pairs,
per crop:
screen_panel.capture (45 %), screen_sampled.shoot (42 %), each with its own strong, faint and
absent moire, and clean photographs (13 %, half of them JPEG-compressed) whose input is their
target, so that pictures without a screen are left alone. The input goes through the
library's NV12 round trip (4:2:0 chroma) in 85 % of the pairs, as the plug-in's colour path
gives the network its frame; the target never does. Validation: screen_optics.photograph
(never trained on) and the two trained generators at full strength, and clean photographs,
all on the validation photographs; the step with the best gain on screen_optics is kept as
DIR/best.pt and exported. --rescore validates saved checkpoints (copies of DIR/ckpt.pt) on
the validation sets as the generators now draw them; --from exports one of them.

Deterministic: the batch of step i comes from the seed (SEED, i) whichever loader process
makes it; DIR/ckpt.pt (every 100 steps) resumes. A round whose settings say keep_snapshots also keeps each
validated step as DIR/step_N.pt. The export writes demoire_fp.bin and
demoire_quant.bin into --out (default DIR/export), as train_moire_rgb.py does; the --quant-*
options choose how the 8-bit graph's activations are calibrated (quantize.int8_graph; default
the minimum and maximum over 4 training batches).
"""

import argparse
import json
import math
import os
import sys
import time

import cv2
import numpy as np
import onnx
import onnx.numpy_helper
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "eval"))
import nets  # noqa: E402
import screen_optics  # noqa: E402
import screen_panel  # noqa: E402
import screen_sampled  # noqa: E402
from moire_colour import nv12_to_rgb, rgb_to_nv12  # noqa: E402
import train_moire_rgb  # noqa: E402
from train import Photos  # noqa: E402
from train_moire_rgb import batch_loader, export_model, lr_at, train_step  # noqa: E402
from train_moire_rgb import validate as validate_screens  # noqa: E402

SEED = 71
CFG = dict(steps=13000, batch=12, crop=128, lr=6e-4, warmup=200, panel_p=0.45, sampled_p=0.42,
           nv12_p=0.85, luma_weight=1.0, min_detail=8.0, val_crop=192, val_count=24, val_clean=16)
VAL_GENERATORS = ("optics", "sampled", "panel")


def load_onnx_weights(net, path):
    """MoireRGBNet's weights from its float export (initialisers named as the parameters)."""
    model = onnx.load(path)
    weights = {i.name: torch.from_numpy(onnx.numpy_helper.to_array(i).copy()) for i in model.graph.initializer}
    state = net.state_dict()
    new = getattr(net, "new_layers", ())  # layers a wider network adds, kept as initialised
    missing = [k for k in state if k not in weights and k.split(".")[0] not in new]
    if missing:
        raise ValueError(f"{path}: no weights for {missing}")
    net.load_state_dict({k: weights.get(k, state[k]) for k in state})
    with torch.no_grad():
        net.tail.bias -= 0.5 / 255.0  # the export's rounding offset


def _chw(a):
    return a.astype(np.float32).transpose(2, 0, 1) / 255.0


def _jpeg(rgb, quality):
    ok, buf = cv2.imencode(".jpg", np.ascontiguousarray(rgb[..., ::-1]), [cv2.IMWRITE_JPEG_QUALITY, quality])
    return cv2.imdecode(buf, cv2.IMREAD_COLOR)[..., ::-1].copy()


def make_pair(kind, photos, rng, crop, strength=None, nv12=True):
    """(input CHW float, target CHW float) in [0, 1]."""
    clean = photos.crop(rng, crop)
    if kind == "panel":
        bad, tgt, _ = screen_panel.capture(clean, rng, strength)
    elif kind == "sampled":
        bad, tgt, _ = screen_sampled.shoot(clean, rng, strength)
    elif kind == "optics":
        bad, tgt, _ = screen_optics.photograph(clean, rng, strength)
    else:  # a clean photograph, as it is or JPEG-compressed: the input is the target
        if rng.random() < 0.5:
            clean = _jpeg(clean, int(rng.integers(80, 98)))
        bad, tgt = clean, clean
    if nv12:
        bad = nv12_to_rgb(rgb_to_nv12(np.ascontiguousarray(bad)))
    return _chw(bad), _chw(tgt)


class Batches(train_moire_rgb.Batches):
    """Batch i from the seed (SEED, i), of this mix of generators and clean photographs."""

    seed = SEED

    def pair(self, rng):
        c = self.cfg
        r = rng.random()
        kind = "panel" if r < c["panel_p"] else ("sampled" if r < c["panel_p"] + c["sampled_p"] else "clean")
        return make_pair(kind, self.photos, rng, c["crop"], nv12=rng.random() < c["nv12_p"])


def validation_sets(cfg):
    photos = Photos("val")
    sets = {}
    for k, gen in enumerate(VAL_GENERATORS):
        rng = np.random.default_rng([SEED + 1000, k])
        sets[gen] = [make_pair(gen, photos, rng, cfg["val_crop"], 1.0) for _ in range(cfg["val_count"])]
    rng = np.random.default_rng([SEED + 1000, 9])
    sets["clean"] = [make_pair("clean", photos, rng, cfg["val_crop"]) for _ in range(cfg["val_clean"])]
    return sets


def validate(net, sets):
    """train_moire_rgb.validate of the screen sets; the clean photographs by the PSNR of their
    mean error (near-identical flat crops would rule a mean of PSNR)."""
    res = validate_screens(net, {g: p for g, p in sets.items() if g != "clean"})
    got, base = [], []
    with torch.no_grad():
        for x, y in sets["clean"]:
            out = net(torch.from_numpy(x[None])).numpy()[0]
            got.append(float(np.mean((np.clip(out, 0, 1) - y) ** 2)))
            base.append(float(np.mean((x - y) ** 2)))
    p = [10 * math.log10(1.0 / max(float(np.mean(v)), 1e-12)) for v in (got, base)]
    res["clean"] = dict(psnr=p[0], baseline=p[1], worst=p[0] - p[1])
    return res


def save(path, **state):
    tmp = path + ".tmp"
    torch.save(state, tmp)
    os.replace(tmp, path)


def select_optics(res, history):
    """The score a snapshot is kept by: its gain on screen_optics."""
    return res["optics"]["psnr"] - res["optics"]["baseline"]


def main(cfg=CFG, batches=None, sets_of=validation_sets, validate_fn=validate, select=select_optics,
         seed=SEED, work="/work/ckpt/moire2", doc=__doc__):
    """The tuning run; a later round passes its own mix, validation and choice of snapshot
    (validated every cfg["val_every"] steps, default 500)."""
    batches = batches or Batches
    ap = argparse.ArgumentParser(description=doc.split("\n")[0])
    ap.add_argument("--work", default=work)
    ap.add_argument("--init", default=os.path.join(HERE, "..", "..", "models", "DeMoire", "demoire_rgb_fp.bin"))
    ap.add_argument("--out", default=None)
    ap.add_argument("--quant-batches", type=int, default=4,
                    help="training batches that calibrate the 8-bit graph's activations (the output range: 4)")
    ap.add_argument("--quant-calibration", choices=("minmax", "percentile", "mse"), default="minmax")
    ap.add_argument("--quant-percentile", type=float, default=99.9)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--export-only", action="store_true", help="export DIR/best.pt (or the last step)")
    ap.add_argument("--from", dest="from_ckpt", default=None, help="with --export-only: export this checkpoint")
    ap.add_argument("--rescore", nargs="+", default=None, metavar="CKPT", help="validate these checkpoints")
    ap.add_argument("--stop-at", type=int, default=None,
                    help="train to this step of the schedule (its learning rates unchanged), then export")
    args = ap.parse_args()
    cfg = dict(cfg)
    torch.set_num_threads(args.threads)
    cv2.setNumThreads(1)
    torch.manual_seed(seed)
    os.makedirs(args.work, exist_ok=True)
    ckpt_path = os.path.join(args.work, "ckpt.pt")
    best_path = os.path.join(args.work, "best.pt")

    net = getattr(nets, cfg.get("net", "MoireRGBNet"))()
    new_layers = getattr(net, "new_layers", ())
    old, new = [], []
    for n, p in net.named_parameters():
        (new if n.split(".")[0] in new_layers else old).append(p)
    # Layers added to the bundled network learn at cfg["new_lr_scale"] x the rate.
    groups = [dict(params=old)] + ([dict(params=new, lr_scale=cfg.get("new_lr_scale", 1.0))] if new else [])
    opt = torch.optim.Adam(groups, lr=cfg["lr"])
    step, elapsed, history, best = 0, 0.0, [], None
    if os.path.isfile(ckpt_path):
        ck = torch.load(ckpt_path)
        net.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step, elapsed, history, best = ck["step"], ck["elapsed"], ck["history"], ck.get("best")
        print(f"resumed at step {step}", flush=True)
    else:
        load_onnx_weights(net, args.init)
        print(f"started from {args.init}", flush=True)
    photos = Photos("train", cfg["min_detail"])
    sets = sets_of(cfg)
    macs = nets.macs_per_pixel(net, (1, 3, 64, 64))
    print(f"{type(net).__name__}: {sum(p.numel() for p in net.parameters())} parameters, "
          f"{macs * 488 * 488 / 1e9:.2f} GMAC per 488x488 patch", flush=True)

    def log_val(res):
        print(f"val step {step}: " + ", ".join(
            f"{g} {r['psnr']:.2f} dB (input {r['baseline']:.2f}, gain {r['psnr'] - r['baseline']:+.2f}, "
            f"worst {r['worst']:+.2f}" + (f", off by up to {r['max_dev']:.1f} levels" if "max_dev" in r else "")
            + ")" for g, r in res.items()), flush=True)

    if args.rescore:
        for path in args.rescore:
            ck = torch.load(path)
            net.load_state_dict(ck["model"])
            net.eval()
            step = ck["step"]
            log_val(validate_fn(net, sets))
        return
    if step == 0 and not history:
        net.eval()
        res = validate_fn(net, sets)
        history.append(dict(step=0, seconds=0.0, val=res))
        log_val(res)
    t0 = time.time() - elapsed
    last = min(cfg["steps"], args.stop_at or cfg["steps"])
    if not args.export_only and step < last:
        net.train()
        for x, y in batch_loader(batches(photos, cfg, step), args.workers):
            lr = lr_at(cfg, step, floor=0.03)
            loss = train_step(net, opt, x, y, cfg, lr)
            step += 1
            if step % 50 == 0:
                print(f"step {step} loss {loss.item():.5f} lr {lr:.2e} {time.time() - t0:.0f}s", flush=True)
            if step % cfg.get("val_every", 500) == 0 or step == last:
                net.eval()
                res = validate_fn(net, sets)
                net.train()
                history.append(dict(step=step, seconds=time.time() - t0, val=res))
                log_val(res)
                if cfg.get("keep_snapshots"):
                    save(os.path.join(args.work, f"step_{step}.pt"), model=net.state_dict(), step=step, val=res)
                gain = select(res, history)
                if gain is not None and (best is None or gain > best["gain"]):
                    best = dict(step=step, gain=gain)
                    save(best_path, model=net.state_dict(), step=step, val=res)
                    print(f"best so far: step {step}, score {gain:+.2f} dB", flush=True)
            if step % 100 == 0 or step == last:
                save(ckpt_path, model=net.state_dict(), opt=opt.state_dict(), step=step,
                     elapsed=time.time() - t0, history=history, best=best)
            if step >= last:
                break
    chosen = args.from_ckpt if args.export_only and args.from_ckpt else best_path
    if os.path.isfile(chosen):
        ck = torch.load(chosen)
        net.load_state_dict(ck["model"])
        print(f"exporting {chosen}, step {ck['step']}", flush=True)
    net.eval()
    calib = [batches(photos, cfg, 0)[10 ** 6 + i][0] for i in range(max(4, args.quant_batches))]
    files = export_model(net, calib[:4], args.out or os.path.join(args.work, "export"),
                         quant_calib=calib[:args.quant_batches], calibration=args.quant_calibration,
                         percentile=args.quant_percentile)
    info = dict(steps=step, best=best, seconds=round(time.time() - t0), macs_per_pixel=round(macs), cfg=cfg,
                files=files, history=history)
    with open(os.path.join(args.work, "summary.json"), "w") as f:
        json.dump(info, f, indent=1)
    print(json.dumps(dict(steps=step, best=best, files=files)), flush=True)


if __name__ == "__main__":
    main()
