#!/usr/bin/python3
"""Chooses an RGB x2 model and its ParamValue on the training generators' validation frames.

    /usr/bin/python3 tools/train/rgb_pick.py --mode remosaic --values 0.33,0.6,0.8 \
        CKPT_OR_MODEL [CKPT_OR_MODEL ...] [--count 32] [--threads 2]

Each argument is a training checkpoint (ckpt.pt of an RgbHalfNet task) or an exported float
model (COMMIT:PATH or a file). On crops of the validation photographs, every frame at the
same channel value (as the settings run it): gain over bicubic, mean and worst crop, for the
wide frames of generator A (degrade_wide) and B (degrade_alt), B's typical frame of the mode,
and clean box-binned frames (the do-no-harm case); with --strong also B's wide frames at twice
their sensor noise; with --third also generator C's (degrade_third) wide and typical frames;
with --fourth also generator D's (degrade_fourth) wide, typical and clean binned frames, with
--fifth the same of generator E (degrade_fifth), with --sixth of generator F (degrade_sixth)
(the other sets stay as they are, whichever are asked for); with --below also the number of
crops below bicubic, in square brackets after the worst. The newest generator is not among the
sets: it is for validation only, measured once per candidate by tools/eval/rgb_wide.py after the
choice made here (generator G, tools/train/degrade_seventh.py, is such a generator:
rgb_wide.py --gen seventh, never a set here).
"""

import argparse
import os
import sys
from dataclasses import replace

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import degrade_alt as B  # noqa: E402
import degrade_fifth as E  # noqa: E402
import degrade_fourth as D  # noqa: E402
import degrade_sixth as F  # noqa: E402
import degrade_third as C  # noqa: E402
import degrade_wide as A  # noqa: E402
import nets  # noqa: E402
import train  # noqa: E402


def _wide_typical_clean(gen, tag, mode, hrs, rng, base):
    """A generator's wide draws, typical frames and clean binned frames of the crops (render
    seeds base + i, base + 100 + i, base + 200 + i)."""
    binned = [f for axis, label, f in gen.table(mode) if (axis, label) == ("clean", "binned")][0]
    return {f"wide {tag}": [(hr, gen.render(hr, gen.draw(mode, rng), base + i)) for i, hr in enumerate(hrs)],
            f"typical {tag}": [(hr, gen.render(hr, gen.centre(mode), base + 100 + i)) for i, hr in enumerate(hrs)],
            f"clean {tag}": [(hr, gen.render(hr, binned, base + 200 + i)) for i, hr in enumerate(hrs)]}


def frames(mode, count, seed=20261226, strong=False, third=False, fourth=False, fifth=False, sixth=False):
    """{set: [(hr uint8, lr uint8)]} on validation crops of 192 x 192 (strong: also B's wide
    frames at twice their sensor noise, "strong B"; third: C's wide and typical frames; fourth:
    D's wide, typical and clean binned frames; fifth: E's; sixth: F's; each drawn after the
    others, from a generator of its own, so the others stay the same)."""
    rng = np.random.default_rng(seed)
    photos = train.Photos("val")
    hrs = [photos.crop(rng, 192) for _ in range(count)]
    out = {"wide A": [], "wide B": [], "typical B": [], "clean": []}
    for i, hr in enumerate(hrs):
        out["wide A"].append((hr, A.frame(hr, mode, rng)[0]))
        out["wide B"].append((hr, B.render_with_level(hr, B.draw(mode, rng), seed + i)[0]))
        out["typical B"].append((hr, B.render_with_level(hr, B.centre(mode), seed + 100 + i)[0]))
        lr = cv2.resize(hr.astype(np.float32), (96, 96), interpolation=cv2.INTER_AREA)
        out["clean"].append((hr, np.clip(np.round(lr), 0, 255).astype(np.uint8)))
    if strong:
        out["strong B"] = []
        for i, hr in enumerate(hrs):
            s = B.draw(mode, rng)
            s = replace(s, read=s.read * 2.0, photons=s.photons / 4.0 if s.photons > 0 else 0.0)
            out["strong B"].append((hr, B.render_with_level(hr, s, seed + 200 + i)[0]))
    if third:
        crng = np.random.default_rng(seed + 3)
        out["wide C"] = [(hr, C.render(hr, C.draw(mode, crng), seed + 300 + i)) for i, hr in enumerate(hrs)]
        out["typical C"] = [(hr, C.render(hr, C.centre(mode), seed + 400 + i)) for i, hr in enumerate(hrs)]
    if fourth:
        out.update(_wide_typical_clean(D, "D", mode, hrs, np.random.default_rng(seed + 4), seed + 500))
    if fifth:
        out.update(_wide_typical_clean(E, "E", mode, hrs, np.random.default_rng(seed + 5), seed + 800))
    if sixth:
        out.update(_wide_typical_clean(F, "F", mode, hrs, np.random.default_rng(seed + 6), seed + 1100))
    return out


def load(path):
    if path.endswith(".pt"):
        state = torch.load(path)["model"]
        q = state["quarter.0.weight"].shape[0] if "quarter.0.weight" in state else 0
        net = nets.RgbHalfNet(quarter=q)
        net.load_state_dict(state)
    else:
        net = nets.RgbHalfNet()
        train.load_onnx_weights(net, path)
    return net.eval()


def gains(net, pairs, value):
    g = []
    with torch.no_grad():
        for hr, lr in pairs:
            x = np.zeros((1, 6) + lr.shape[:2], np.float32)
            x[0, :3] = lr.transpose(2, 0, 1) / 255.0
            x[0, 3] = value
            out = net(torch.from_numpy(x)).numpy()[0].transpose(1, 2, 0)
            bic = cv2.resize(lr.astype(np.float32), (192, 192), interpolation=cv2.INTER_CUBIC) / 255.0
            yl = train.luma(hr / 255.0)
            g.append(train.psnr(train.luma(np.clip(out, 0, 1)), yl) - train.psnr(train.luma(np.clip(bic, 0, 1)), yl))
    return np.array(g)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("models", nargs="+")
    ap.add_argument("--mode", choices=("quad", "remosaic"), required=True)
    ap.add_argument("--values", default="0.33")
    ap.add_argument("--count", type=int, default=32)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--digits", type=int, default=2, help="decimals of the figures (4 to rank close steps)")
    ap.add_argument("--strong", action="store_true", help="also B's wide frames at twice their noise")
    ap.add_argument("--third", action="store_true", help="also generator C's wide and typical frames")
    ap.add_argument("--fourth", action="store_true",
                    help="also generator D's wide, typical and clean binned frames")
    ap.add_argument("--fifth", action="store_true",
                    help="also generator E's wide, typical and clean binned frames")
    ap.add_argument("--sixth", action="store_true",
                    help="also generator F's wide, typical and clean binned frames")
    ap.add_argument("--below", action="store_true", help="also the number of crops below bicubic per set")
    a = ap.parse_args()
    torch.set_num_threads(a.threads)
    cv2.setNumThreads(1)
    sets = frames(a.mode, a.count, strong=a.strong, third=a.third, fourth=a.fourth, fifth=a.fifth,
                  sixth=a.sixth)
    for m in a.models:
        net = load(m)
        for v in [float(s) for s in a.values.split(",")]:
            cols = []
            for name, pairs in sets.items():
                g = gains(net, pairs, v)
                cols.append(f"{name} {g.mean():+.{a.digits}f} ({g.min():+.{a.digits}f})"
                            + (f" [{int((g < 0).sum())}]" if a.below else ""))
            print(f"{m} @ {v:.2f}: " + " | ".join(cols), flush=True)


if __name__ == "__main__":
    main()
