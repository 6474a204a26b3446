#!/usr/bin/python3
"""Later rounds of fine-tuning of the colour moire model: the first fine-tuning's mix plus flat
fills, gradients and colour blocks as their own target, chosen on the trained generators.

    /usr/bin/python3 tools/train/retune_moire_rgb.py [--round fills|screens|polish|sharp|sharp2|sharp3|all4|all4b|all5|all5b|all6|wide7|wide7b]
        [--work DIR] [--init FILE] [--threads N] [--workers N] [--stop-at STEP] [--export-only [--from CKPT]]
        [--out DIR]

Start: the bundled weights (--init, as tune_moire_rgb.py). Training pairs, per crop:
screen_panel.capture (38 %), screen_sampled.shoot (36 %), clean photographs (13 %) and
moire_fills.fill (13 %: flat grey, camera and saturated colours, gradients, blocks with sharp
edges, a little noise now and then), the last two with the input as the target. The input
goes through the NV12 round trip in 85 % of the pairs, fills included (the plug-in's colour
path gives the network a 4:2:0 frame). The bundled model, tuned without fills, puts a texture
of several levels on flat saturated green and blue.

Round "screens" (from the bundled weights too, 6 000 steps, seed SEED + 1) adds a third
trained generator written apart, screen_harmonic.capture: panel 30 %, sampled 28 %,
harmonic 24 %, clean photographs 8 %, fills 10 %, and validates on it too. Its fills carry no
noise: the "fills" round's gain on screens fell, and noisy fills kept as their own target
(where every screen generator's target is noise-free) are a likely cause.

Round "polish" (--init the "screens" round's export, 3 000 steps at a rate of 10^-4, seed
SEED + 2): panel 28 %, sampled 25 %, harmonic 22 %, clean photographs 15 %, fills 10 %, to
bring clean photographs back closer, which the "screens" round left smoothed more.

Round "sharp" (from the bundled weights, 4 000 steps, seed SEED + 3): the "screens" mix, with
60 % of the screen photos finished by screen_finish.finish (more noise, harder and cored
sharpening, a second JPEG) before the NV12 round trip; their target stays the lens's image
(absent moire: the finished input itself). The bundled model leaves a camera's sharpening in
place where a Gaussian blur takes it out. Validated also on "sharp", crops of the three
trained generators so finished, which count in the choice; screen_optics is left out of its
validation altogether.

Round "sharp2" (from the bundled weights, 3 000 steps at 1.5 x 10^-4, seed SEED + 4): as
"sharp" with 15 % clean photographs (panel 28 %, sampled 25 %, harmonic 22 %, fills 10 %), as
"sharp" left every snapshot smoothing clean photographs more than the start.

Round "sharp3" (seed SEED + 5): as "sharp2", with the clean photographs finished in the same
share (each its own target), as "sharp2" too smoothed clean photographs more than the start.

Round "all4" (from the bundled weights, 4 000 steps at 1.5 x 10^-4, seed SEED + 6): all four
screen generators trained, screen_optics beside the other three (panel 22 %, sampled 20 %,
harmonic 18 %, optics 18 %, clean photographs 12 %, fills 10 %), and validated on all four
(screen_optics now counts in the choice). As "sharp3", the clean photographs and 60 % of the
other three's screen photos are finished by screen_finish.finish (screen_optics sharpens hard
itself); a finished photograph without a screen is its own target. The target no longer jumps
between absent moire (the input) and faint moire (the lens's image): below a strength of 0.15
it is the lens's image plus (1 - s / 0.15) of the input's difference from it, and 8 % of the
screen photos are drawn at a strength of 0-0.15. Validated also on "clean_sharp", finished
clean photographs (logged; the choice's guard stays the plain clean photographs).
Round "all4b" (seed SEED + 7): as "all4", 3 000 steps at 10^-4, clean photographs 16 % and
fills 14 % (panel 20 %, sampled 18 %, harmonic 16 %, optics 16 %), as no snapshot of "all4"
kept both the fills and the clean photographs.

Round "all5" (from the bundled weights, 3 000 steps at 5 x 10^-5, seed SEED + 8): the five
screen generators trained, screen_oled beside the four older ones (panel 14 %, sampled 13 %,
harmonic 12 %, optics 13 %, oled 14 %), clean photographs 20 % (60 % of them finished, each its
own target) and fills 14 %, as "all4" otherwise (screen_oled, like screen_optics, is never
finished: its ISP sharpens itself). Against the guards "all4" and "all4b" failed (fills drifting
by 2-36 levels, clean photographs smoothed more, from one snapshot to the next): a rate a third
of "all4b"'s, and the pairs whose input is their target (clean photographs, fills) weigh 3 x in
the loss (guard_weight); validated every 250 steps, oled counted in the choice.
Round "all5b" (seed SEED + 9): as "all5" with lighter guards, 1 000 steps at 10^-4, guard
weight 1.5, clean photographs 16 %, fills 12 % (panel 15 %, sampled 14 %, harmonic 13 %,
optics 14 %, oled 16 %), as every snapshot of "all5" kept the guards but gained less on screens.

Round "all6" (from the bundled weights, 3 000 steps at 1.5 x 10^-4, seed SEED + 10): the six
screen generators trained, screen_desk beside the five older ones (panel, sampled, harmonic,
optics, oled 12 % each, desk 16 %; screen_desk, like screen_optics and screen_oled, is never
finished), clean photographs 14 % (60 % finished) and fills 10 %, as "all5" otherwise. "all5"
and "all5b" kept the guards at every snapshot but gained less on screens than the start: here
the guards weigh only 1.25 x, and the crops are 160 x 160 (the 128 x 128 of the earlier rounds
hold at most one period of the widest bands); validated every 250 steps, desk counted in the
choice.

Round "wide7" (from the bundled weights, seed SEED + 11): the seven screen generators trained,
screen_tele beside the six older ones (panel, sampled, harmonic, optics, oled 10 % each, desk
12 %, tele 14 %; screen_tele, like screen_desk, is never finished), clean photographs 12 % (60 %
finished) and fills 12 %. The network is MoireRGBWideNet: the bundled network plus a residual
block of two dilated convolutions at 1/8 scale (starting at zero, so step 0 is the bundled
model; learning at twice the rate), as the bundled model gains little on bands of 12 px and
over, which its view of about 60 pixels holds only once or twice; crops of 192 x 192. In "all6"
the clean photographs held at a guard weight of 1.25 and the fills did not (2-11 levels off from
step 750 on): here the clean photographs weigh 1.25 x and the fills 3 x (fill_weight), as a
flat fill asks nothing of the screens. Validated every 250 steps, tele counted in the choice.
Round "wide7b" (seed SEED + 12): as "wide7", 1 600 steps, fills 16 % (panel, sampled, harmonic,
optics, oled 9 % each, desk 12 %, tele 15 %, clean 12 % at a guard weight of 2), and each fill's
largest absolute error of any pixel added to its loss (fill_max_weight 1), as by step 250
"wide7" left a saturated fill 6.4 levels off near a border, which a mean over the crop hardly
sees.

Choice of the snapshot (screen_optics validated and logged by the first three rounds but never
chosen on, left out by the "sharp" rounds, chosen on by the "all4" rounds, which train on it): the mean RGB gain on the trained generators'
validation crops, among the snapshots that leave every flat fill of the validation set within 2
levels (RGB, the largest deviation of any pixel), or within the start's deviation where that is
larger, and the clean photographs no more than 0.05 dB below the start (before round "wide7"
the flat test counted only one of the 12 flat fills: validate_fills). Deterministic and
resumable as tune_moire_rgb.py (DIR/ckpt.pt every 100 steps; DIR defaults to
/work/ckpt/moire3/<round>).
"""

import math
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import moire_fills  # noqa: E402
import screen_desk  # noqa: E402
import screen_finish  # noqa: E402
import screen_harmonic  # noqa: E402
import screen_oled  # noqa: E402
import screen_optics  # noqa: E402
import screen_panel  # noqa: E402
import screen_sampled  # noqa: E402
import screen_tele  # noqa: E402
import tune_moire_rgb as tune  # noqa: E402
from moire_colour import nv12_to_rgb, rgb_to_nv12  # noqa: E402
from train import Photos  # noqa: E402

SEED = 73
CFG = dict(tune.CFG, steps=6000, lr=3e-4, warmup=100, panel_p=0.38, sampled_p=0.36, clean_p=0.13,
           val_fills=24, max_fill_dev=2.0)


# Round "screens", from the "fills" round's export: a third trained generator, screen_harmonic.
CFG_SCREENS = dict(CFG, steps=6000, panel_p=0.3, sampled_p=0.28, harmonic_p=0.24, clean_p=0.08,
                   fill_noise_p=0.0)
# Round "polish", from the "screens" round's export: more clean photographs, a lower rate.
CFG_POLISH = dict(CFG_SCREENS, steps=3000, lr=1e-4, warmup=50, panel_p=0.28, sampled_p=0.25, harmonic_p=0.22,
                  clean_p=0.15)
# Round "sharp", from the bundled weights: the screens mix, most screen photos finished harder.
CFG_SHARP = dict(CFG_SCREENS, steps=4000, finish_p=0.6, val_optics=False)
# Round "sharp2", from the bundled weights: as "sharp", with more clean photographs at a lower
# rate, every validated snapshot kept (DIR/step_N.pt).
CFG_SHARP2 = dict(CFG_SHARP, steps=3000, lr=1.5e-4, warmup=50, panel_p=0.28, sampled_p=0.25, harmonic_p=0.22,
                  clean_p=0.15, keep_snapshots=True)
# Round "sharp3": as "sharp2", the clean photographs finished too (their own target), so that
# sharpening alone, without a screen's structure, is no reason to smooth.
CFG_SHARP3 = dict(CFG_SHARP2, finish_clean=True)
# Round "all4": the four screen generators trained, faint moire's target continuous in the strength.
CFG_ALL4 = dict(CFG_SHARP3, steps=4000, panel_p=0.22, sampled_p=0.20, harmonic_p=0.18, optics_p=0.18, clean_p=0.12,
                faint_ramp=0.15, ramp_p=0.08, val_clean_sharp=True, val_optics=True)
# Round "all4b": as "all4" with more clean photographs and fills at a lower rate.
CFG_ALL4B = dict(CFG_ALL4, steps=3000, lr=1e-4, warmup=50, panel_p=0.2, sampled_p=0.18, harmonic_p=0.16,
                 optics_p=0.16, clean_p=0.16)
# Round "all5": screen_oled trained too; the guards weigh more in the loss, at a lower rate.
CFG_ALL5 = dict(CFG_ALL4, steps=3000, lr=5e-5, warmup=50, panel_p=0.14, sampled_p=0.13, harmonic_p=0.12,
                optics_p=0.13, oled_p=0.14, clean_p=0.20, guard_weight=3.0, val_every=250, val_oled=True)
# Round "all5b": as "all5" with lighter guards at a higher rate, for fewer steps.
CFG_ALL5B = dict(CFG_ALL5, steps=1000, lr=1e-4, panel_p=0.15, sampled_p=0.14, harmonic_p=0.13, optics_p=0.14,
                 oled_p=0.16, clean_p=0.16, guard_weight=1.5)
# Round "all6": screen_desk trained too; lighter guards, larger crops, more steps at a moderate rate.
CFG_ALL6 = dict(CFG_ALL5, steps=3000, lr=1.5e-4, warmup=50, crop=160, panel_p=0.12, sampled_p=0.12, harmonic_p=0.12,
                optics_p=0.12, oled_p=0.12, desk_p=0.16, clean_p=0.14, guard_weight=1.25, val_desk=True)
# Round "wide7": screen_tele trained too; the network with a wider view, fills held harder.
CFG_WIDE7 = dict(CFG_ALL6, steps=2400, crop=192, net="MoireRGBWideNet", new_lr_scale=2.0, panel_p=0.10,
                 sampled_p=0.10, harmonic_p=0.10, optics_p=0.10, oled_p=0.10, desk_p=0.12, tele_p=0.14,
                 clean_p=0.12, fill_weight=3.0, val_tele=True)
# Round "wide7b": as "wide7", fills at a higher share and with their worst pixel in the loss.
CFG_WIDE7B = dict(CFG_WIDE7, steps=1600, guard_weight=2.0, panel_p=0.09, sampled_p=0.09, harmonic_p=0.09, optics_p=0.09,
                  oled_p=0.09, desk_p=0.12, tele_p=0.15, clean_p=0.12, fill_max_weight=1.0)
ROUNDS = {"fills": (CFG, SEED, ("sampled", "panel")),
          "screens": (CFG_SCREENS, SEED + 1, ("sampled", "panel", "harmonic")),
          "polish": (CFG_POLISH, SEED + 2, ("sampled", "panel", "harmonic")),
          "sharp": (CFG_SHARP, SEED + 3, ("sampled", "panel", "harmonic", "sharp")),
          "sharp2": (CFG_SHARP2, SEED + 4, ("sampled", "panel", "harmonic", "sharp")),
          "sharp3": (CFG_SHARP3, SEED + 5, ("sampled", "panel", "harmonic", "sharp")),
          "all4": (CFG_ALL4, SEED + 6, ("sampled", "panel", "harmonic", "optics", "sharp")),
          "all4b": (CFG_ALL4B, SEED + 7, ("sampled", "panel", "harmonic", "optics", "sharp")),
          "all5": (CFG_ALL5, SEED + 8, ("sampled", "panel", "harmonic", "optics", "oled", "sharp")),
          "all5b": (CFG_ALL5B, SEED + 9, ("sampled", "panel", "harmonic", "optics", "oled", "sharp")),
          "all6": (CFG_ALL6, SEED + 10, ("sampled", "panel", "harmonic", "optics", "oled", "desk", "sharp")),
          "wide7": (CFG_WIDE7, SEED + 11,
                    ("sampled", "panel", "harmonic", "optics", "oled", "desk", "tele", "sharp")),
          "wide7b": (CFG_WIDE7B, SEED + 12,
                     ("sampled", "panel", "harmonic", "optics", "oled", "desk", "tele", "sharp"))}
SHOTS = dict(panel=screen_panel.capture, sampled=screen_sampled.shoot, harmonic=screen_harmonic.capture,
             optics=screen_optics.photograph, oled=screen_oled.snap, desk=screen_desk.take, tele=screen_tele.shoot)
SELF_SHARPENED = ("optics", "oled", "desk", "tele")  # their ISPs sharpen: never finished by screen_finish


class Batches(tune.Batches):
    seed = SEED

    def __getitem__(self, i):
        """As tune.Batches; with cfg["guard_weight"] the target comes with each pair's loss weight
        (the guard's for clean photographs and fills, cfg["fill_weight"] for fills where given),
        as (target, weights)."""
        if not self.cfg.get("guard_weight"):
            return super().__getitem__(i)
        rng = np.random.default_rng([self.seed, self.start + i])
        xs, ys, ws, wmax = [], [], [], []
        for _ in range(self.cfg["batch"]):
            self.guard = False
            x, y = self.pair(rng)
            xs.append(x)
            ys.append(y)
            if self.guard == "fill":
                ws.append(self.cfg.get("fill_weight") or self.cfg["guard_weight"])
                wmax.append(self.cfg.get("fill_max_weight", 0.0))
            else:
                ws.append(self.cfg["guard_weight"] if self.guard else 1.0)
                wmax.append(0.0)
        y = (torch.from_numpy(np.stack(ys)), torch.tensor(ws, dtype=torch.float32))
        if self.cfg.get("fill_max_weight"):
            y += (torch.tensor(wmax, dtype=torch.float32) / torch.tensor(ws, dtype=torch.float32),)
        return torch.from_numpy(np.stack(xs)), y

    def pair(self, rng):
        c = self.cfg
        r = rng.random()
        nv12 = rng.random() < c["nv12_p"]
        for kind in ("panel", "sampled", "harmonic", "optics", "oled", "desk", "tele", "clean"):
            r -= c.get(kind + "_p", 0.0)
            if r < 0:
                break
        else:
            self.guard = "fill"
            return fill_pair(rng, c["crop"], nv12, c.get("fill_noise_p", 0.15))
        self.guard = kind == "clean"
        if kind == "clean" and c.get("finish_clean"):
            clean = self.photos.crop(rng, c["crop"])
            if rng.random() < c["finish_p"]:
                clean = screen_finish.finish(clean, rng)
            bad = nv12_to_rgb(rgb_to_nv12(clean)) if nv12 else clean
            return tune._chw(bad), tune._chw(clean)
        if kind != "clean" and c.get("faint_ramp"):
            strength = rng.uniform(0.0, c["faint_ramp"]) if rng.random() < c["ramp_p"] else None
            finish = kind not in SELF_SHARPENED and rng.random() < c["finish_p"]
            return finished_pair(kind, self.photos.crop(rng, c["crop"]), rng, nv12, finish, strength, c["faint_ramp"])
        if kind != "clean" and c.get("finish_p"):
            return finished_pair(kind, self.photos.crop(rng, c["crop"]), rng, nv12, rng.random() < c["finish_p"])
        if kind == "harmonic":
            clean = self.photos.crop(rng, c["crop"])
            bad, tgt, _ = screen_harmonic.capture(clean, rng)
            if nv12:
                bad = nv12_to_rgb(rgb_to_nv12(np.ascontiguousarray(bad)))
            return tune._chw(bad), tune._chw(tgt)
        return tune.make_pair(kind, self.photos, rng, c["crop"], nv12=nv12)


def finished_pair(kind, clean, rng, nv12=True, finish=True, strength=None, ramp=0.0):
    """A screen photo of `kind`, finished by screen_finish when `finish`; with no screen
    (strength 0) the finished input is its own target. Below a strength of `ramp` the target
    moves from the lens's image towards the input, reaching it at strength 0."""
    bad, tgt, info = SHOTS[kind](clean, rng, strength)
    if finish:
        bad = screen_finish.finish(bad, rng)
        if info["strength"] == 0:
            tgt = bad
    if 0 < info["strength"] < ramp:
        w = 1.0 - info["strength"] / ramp
        tgt = np.clip(np.rint(tgt + w * (bad.astype(np.float32) - tgt)), 0, 255).astype(np.uint8)
    if nv12:
        bad = nv12_to_rgb(rgb_to_nv12(np.ascontiguousarray(bad)))
    return tune._chw(bad), tune._chw(tgt)


def fill_pair(rng, size, nv12=True, noise_p=0.15):
    tgt = moire_fills.fill(rng, size, noise_p)
    bad = nv12_to_rgb(rgb_to_nv12(tgt)) if nv12 else tgt
    return tune._chw(bad), tune._chw(tgt)


def screen_set(shoot, stream, cfg):
    """cfg["val_count"] validation crops shot at full strength by `shoot`, through NV12, from
    the validation rng stream `stream`."""
    photos = Photos("val")
    rng = np.random.default_rng([SEED + 1000, stream])
    out = []
    for _ in range(cfg["val_count"]):
        bad, tgt, _ = shoot(photos.crop(rng, cfg["val_crop"]), rng, 1.0)
        out.append((tune._chw(nv12_to_rgb(rgb_to_nv12(np.ascontiguousarray(bad)))), tune._chw(tgt)))
    return out


def validation_sets(cfg):
    sets = tune.validation_sets(cfg)
    if not cfg.get("val_optics", True):
        del sets["optics"]  # not even logged: the choices of this round never see it
    if cfg.get("harmonic_p"):
        sets["harmonic"] = screen_set(screen_harmonic.capture, 12, cfg)
    if cfg.get("finish_p"):
        photos = Photos("val")
        rng = np.random.default_rng([SEED + 1000, 13])
        sets["sharp"] = [finished_pair(("panel", "sampled", "harmonic")[i % 3], photos.crop(rng, cfg["val_crop"]), rng,
                                       strength=1.0) for i in range(cfg["val_count"])]
    if cfg.get("val_clean_sharp"):
        photos = Photos("val")
        rng = np.random.default_rng([SEED + 1000, 14])
        sets["clean_sharp"] = []
        for _ in range(cfg["val_clean"]):
            bad = screen_finish.finish(photos.crop(rng, cfg["val_crop"]), rng)
            sets["clean_sharp"].append((tune._chw(nv12_to_rgb(rgb_to_nv12(bad))), tune._chw(bad)))
    if cfg.get("val_oled"):
        sets["oled"] = screen_set(screen_oled.snap, 15, cfg)
    if cfg.get("val_desk"):
        sets["desk"] = screen_set(screen_desk.take, 16, cfg)
    if cfg.get("val_tele"):
        sets["tele"] = screen_set(screen_tele.shoot, 17, cfg)
    rng = np.random.default_rng([SEED + 1000, 11])
    flat = [np.broadcast_to(np.rint(moire_fills.colour(rng)).astype(np.uint8), (cfg["val_crop"],) * 2 + (3,))
            for _ in range(cfg["val_fills"] // 2)]
    sets["fills"] = [(tune._chw(nv12_to_rgb(rgb_to_nv12(np.ascontiguousarray(f)))), tune._chw(f)) for f in flat]
    sets["fills"] += [fill_pair(rng, cfg["val_crop"]) for _ in range(cfg["val_fills"] - len(flat))]
    return sets


def validate(net, sets):
    """tune.validate, and the fills: PSNR of the mean error and the largest deviation of any
    pixel (levels) from the fill."""
    res = tune.validate(net, {g: p for g, p in sets.items() if g != "fills"})
    res["fills"] = validate_fills(net, sets["fills"])
    return res


def validate_fills(net, fills):
    """The fills' PSNR of the mean error, and the largest deviation of any pixel (levels) of a
    flat fill from it. Flat is max == min: the float32 standard deviation of a constant is not
    always 0 (of the 12 flat fills of the validation set, it is for one), so the test by it,
    before round "wide7", counted that one alone."""
    got, base, dev = [], [], 0.0
    with torch.no_grad():
        for x, y in fills:
            out = np.clip(net(torch.from_numpy(x[None])).numpy()[0], 0, 1)
            got.append(float(np.mean((out - y) ** 2)))
            base.append(float(np.mean((x - y) ** 2)))
            if np.ptp(y.reshape(3, -1), axis=1).max() == 0:  # the edges of blocks cannot come back from 4:2:0
                dev = max(dev, float(np.abs(out - y).max()) * 255)
    p = [10 * math.log10(1.0 / max(float(np.mean(v)), 1e-12)) for v in (got, base)]
    return dict(psnr=p[0], baseline=p[1], worst=p[0] - p[1], max_dev=dev)


def select(res, history):
    """Mean gain on the trained generators; None for a snapshot that harms fills or clean
    photos (against the start, history[0]): a flat fill off by more than 2 levels, or by more
    than the start where the start is (the bundled model: 3.6 levels near a border of dark
    grey), or clean photographs more than 0.05 dB further off than the start's."""
    start = history[0]["val"]
    bound = max(CFG["max_fill_dev"], start["fills"]["max_dev"])
    if res["fills"]["max_dev"] > bound or res["clean"]["psnr"] < start["clean"]["psnr"] - 0.05:
        return None
    return float(np.mean([res[g]["psnr"] - res[g]["baseline"] for g in ROUNDS[ROUND][2]]))


ROUND = "fills"
if __name__ == "__main__":
    if "--round" in sys.argv:
        k = sys.argv.index("--round")
        ROUND = sys.argv[k + 1]
        del sys.argv[k:k + 2]
    cfg, seed, _ = ROUNDS[ROUND]
    Batches.seed = seed
    CFG = cfg
    tune.main(cfg, Batches, validation_sets, validate, select, seed, "/work/ckpt/moire3/" + ROUND, __doc__)
