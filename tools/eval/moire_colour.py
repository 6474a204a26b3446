#!/usr/bin/python3
"""Colour moire removal measured through the library, beside tuned classical filters.

    /usr/bin/python3 tools/eval/moire_colour.py [--generator optics|sampled|panel|harmonic|oled|desk|tele|fusion]
        [--count N]
        [--model DIR:CHANNELS ...] [--json FILE] [--pictures DIR]

Frames: the validation photographs (tools/train/sources.py, never the held-out packages), a
480 x 480 crop of each, shot by a screen generator (default screen_optics, which no model trains
on; screen_sampled, screen_panel and screen_harmonic are the generators the colour model is
trained on; screen_oled, an OLED screen through a Quad-Bayer phone camera, now trained on;
screen_desk, an LCD, CRT or LED wall through a wide RYYB or RGGB phone camera, now trained on;
screen_tele, a laptop's RGBW LCD, a phone's PenTile RGBW LCD, a colour e-paper or a projector's
image through a phone's telephoto camera with an RGBW or Bayer sensor, the seventh round's fresh one;
screen_fusion, a printed halftone, an aperture-grille CRT or a phone LCD under a privacy film
through a phone that fuses a monochrome camera with a colour one, written for validation)
at band periods from 4 to 90 px (four per photo), plus the same photos with faint moire
(strength 0.2) and without a screen (input = target). Each frame goes to `varelo -a moire` as
an NV12 frame made with the library's own RGB -> NV12 arithmetic, and comes back as a raw NV12
frame, decoded with the library's NV12 -> RGB arithmetic; the input frame decoded the same way
is the baseline ("screen photo").

Models: DIR is a model directory, CHANNELS the "ImgChannel" to run (1: luma path with
DIR/DeMoire/demoire_fp.bin, 3: colour path with DIR/DeMoire/demoire_rgb_fp.bin, or
demoire_fp.bin where a directory, such as a training export, holds only that); default the
bundled model with the bundled settings.
Baselines: a Gaussian blur of the RGB image and a frequency-domain notch filter (the peaks of
each channel's spectrum above its smoothed level suppressed), each tuned once on these frames
(their best setting by mean RGB PSNR), so they are measured at their best.

Figures: RGB PSNR and luma PSNR against the generator's target, means over the moire frames,
the gain by band period; among all screen photos (strong and faint moire) the worst
per-image gain and the number made worse (by more than 0.05 dB, RGB or luma); the faint
frames' gain; for the clean photos, whose input is their target, the mean and least PSNR of
the result against them (the input's own is its NV12 round trip).
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "train"))
sys.path.insert(0, HERE)
import screen_desk  # noqa: E402
import screen_fusion  # noqa: E402
import screen_harmonic  # noqa: E402
import screen_oled  # noqa: E402
import screen_optics  # noqa: E402
import screen_panel  # noqa: E402
import screen_sampled  # noqa: E402
import screen_tele  # noqa: E402
import sources  # noqa: E402
import varelo_runner  # noqa: E402

SIDE = 480
SHOTS = dict(optics=screen_optics.photograph, sampled=screen_sampled.shoot, panel=screen_panel.capture,
             harmonic=screen_harmonic.capture, oled=screen_oled.snap, desk=screen_desk.take,
             tele=screen_tele.shoot, fusion=screen_fusion.shoot)
BEATS = (4, 6, 9, 14, 22, 35, 55, 90)
BINS = ((0, 5), (5, 8), (8, 12), (12, 20), (20, 35), (35, 50), (50, math.inf))
SEED = 2412


# --- the library's 4:2:0 arithmetic (src/color/ColorPixel.h) ---------------------------------
def rgb_to_nv12(rgb):
    p = rgb.astype(np.int32)
    y = np.clip((77 * p[..., 0] + 150 * p[..., 1] + 29 * p[..., 2] + 128) >> 8, 0, 255)
    s = p[0::2, 0::2] + p[0::2, 1::2] + p[1::2, 0::2] + p[1::2, 1::2]
    r, g, b = s[..., 0], s[..., 1], s[..., 2]
    u = np.clip((-43 * r - 85 * g + 128 * b + 131584) >> 10, 0, 255)
    v = np.clip((128 * r - 107 * g - 21 * b + 131584) >> 10, 0, 255)
    uv = np.stack([u, v], -1).reshape(u.shape[0], -1)
    return np.concatenate([y, uv], 0).astype(np.uint8)


def nv12_to_rgb(nv):
    h = nv.shape[0] * 2 // 3
    y = nv[:h].astype(np.int32) * 1024
    uv = nv[h:].reshape(h // 2, -1, 2).astype(np.int32) - 128
    u = np.repeat(np.repeat(uv[..., 0], 2, 0), 2, 1)
    v = np.repeat(np.repeat(uv[..., 1], 2, 0), 2, 1)
    out = np.stack([(y + 1434 * v) >> 10, (y - 348 * u - 727 * v) >> 10, (y + 1813 * u) >> 10], -1)
    return np.clip(out, 0, 255).astype(np.uint8)


def luma(rgb):
    p = rgb.astype(np.float64)
    return 0.299 * p[..., 0] + 0.587 * p[..., 1] + 0.114 * p[..., 2]


def psnr(a, b):
    mse = float(np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2))
    return 10 * math.log10(255.0 ** 2 / max(mse, 1e-3))  # capped at 78 dB (identical images)


# --- frames ------------------------------------------------------------------------------
def crop_photo(path):
    rgb, mask = sources.load_rgb(path)
    h, w = rgb.shape[:2]
    scale = SIDE / min(h, w)
    if scale > 1:
        rgb = cv2.resize(rgb, (int(math.ceil(w * scale)), int(math.ceil(h * scale))), interpolation=cv2.INTER_CUBIC)
        mask = cv2.resize(mask.astype(np.uint8), (rgb.shape[1], rgb.shape[0]), interpolation=cv2.INTER_NEAREST) > 0
    h, w = rgb.shape[:2]
    # The most opaque of a few windows (landscapes are transparent above their horizon).
    best = None
    for fy in (0.5, 1.0, 0.0):
        for fx in (0.5, 0.0, 1.0):
            y, x = int((h - SIDE) * fy), int((w - SIDE) * fx)
            f = mask[y:y + SIDE, x:x + SIDE].mean()
            if best is None or f > best[0] + 1e-6:
                best = (f, y, x)
    _, y, x = best
    return np.ascontiguousarray(rgb[y:y + SIDE, x:x + SIDE])


def make_frames(generator, count):
    files = sources.photo_files("val")[:count]
    frames = []
    for i, path in enumerate(files):
        clean = crop_photo(path)
        name = os.path.splitext(os.path.basename(path))[0]
        for k in range(4):
            beat = BEATS[(2 * i + k * 2 + (i // 4)) % len(BEATS)]
            rng = np.random.default_rng([SEED, i, k])
            sign = 1 if rng.random() < 0.5 else -1
            pitch = 1.0 / (1.0 + sign / beat)
            if generator in ("sampled", "optics", "harmonic", "oled", "desk", "tele", "fusion"):
                roll = rng.uniform(-0.7, 0.7) if beat >= 20 else rng.uniform(-4, 4)
                fn = SHOTS[generator]
                inp, tgt, info = fn(clean, rng, 1.0, pitch=pitch, roll_deg=roll)
            else:
                inp, tgt, info = screen_panel.capture(clean, rng, 1.0)
            frames.append(dict(name=f"{name}_b{beat}", kind="moire", beat=info["beat"], layout=info["layout"],
                               inp=inp, tgt=tgt))
        rng = np.random.default_rng([SEED, i, 9])
        fn = SHOTS[generator]
        inp, tgt, info = fn(clean, rng, 0.2)
        frames.append(dict(name=f"{name}_faint", kind="faint", beat=info["beat"], layout=info["layout"],
                           inp=inp, tgt=tgt))
        frames.append(dict(name=f"{name}_clean", kind="clean", beat=math.inf, layout="none", inp=clean, tgt=clean))
    return frames


# --- classical filters ---------------------------------------------------------------------
def gaussian(rgb, sigma):
    return np.clip(np.round(cv2.GaussianBlur(rgb.astype(np.float32), (0, 0), sigma)), 0, 255).astype(np.uint8)


def notch(rgb, thresh, r0, width):
    """Each channel's spectrum: log magnitude above its local median level by more than
    `thresh` (natural log units) and farther than r0 (cycles per pixel) from DC is a peak; the
    peaks, widened by a Gaussian of `width` bins, are suppressed to the local level."""
    h, w = rgb.shape[:2]
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.fftfreq(w)[None, :]
    far = np.hypot(fy, fx) > r0
    out = np.empty(rgb.shape, np.float32)
    for c in range(3):
        ch = rgb[..., c].astype(np.float32)
        spec = np.fft.fft2(ch - ch.mean())
        mag = np.log1p(np.abs(spec)).astype(np.float32)
        shifted = np.fft.fftshift(mag)
        level = np.fft.ifftshift(cv2.medianBlur(np.clip(shifted * 16, 0, 255).astype(np.uint8), 9).astype(np.float32) / 16)
        peak = ((mag - level) > thresh) & far
        soft = cv2.GaussianBlur(peak.astype(np.float32), (0, 0), width) * (2 * math.pi * width * width) if width > 0 \
            else peak.astype(np.float32)
        soft = np.clip(soft, 0, 1)
        gain = np.exp(np.minimum(level - mag, 0.0))  # the magnitude brought down to its level
        spec *= 1 - soft + soft * gain
        out[..., c] = np.real(np.fft.ifft2(spec)) + ch.mean()
    return np.clip(np.round(out), 0, 255).astype(np.uint8)


GAUSS_GRID = [dict(sigma=s) for s in (0.5, 0.7, 1.0, 1.4, 2.0, 2.8)]
NOTCH_GRID = [dict(thresh=t, r0=r, width=wd) for t in (0.8, 1.2, 1.8) for r in (0.03, 0.06, 0.12)
              for wd in (0.0, 1.0)]


# --- the library ---------------------------------------------------------------------------
def model_file(models_dir, channels, quant=False):
    """The file name in DIR/DeMoire that CHANNELS runs (see the module's text)."""
    kind = "quant" if quant else "fp"
    rgb = f"demoire_rgb_{kind}.bin"
    if channels == 3 and os.path.exists(os.path.join(models_dir, "DeMoire", rgb)):
        return rgb
    return f"demoire_{kind}.bin"


def run_library(tool, frames_nv, models_dir, channels, work):
    """All frames through one `varelo -a moire` batch; returns decoded RGB outputs."""
    src, dst = os.path.join(work, "in"), os.path.join(work, "out")
    for d in (src, dst):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    for i, nv in enumerate(frames_nv):
        nv.tofile(os.path.join(src, f"f{i:04d}.nv12"))
    v = varelo_runner.Varelo(tool=tool, models=models_dir, work=os.path.join(work, "cfg"))
    cfg = v.settings_dir(False, {"ImgChannel": str(channels), "ModelName": model_file(models_dir, channels)})
    env = dict(os.environ)
    env.setdefault("ANDROID_LOG_TAGS", "*:E")
    proc = subprocess.run([v.tool, "-q", "-a", "moire", "-f", "nv12", "-s", f"{SIDE}x{SIDE}", "--config", cfg,
                           src, "-o", os.path.join(work, "png"), "-r", dst], capture_output=True, text=True, env=env)
    if proc.returncode != 0:
        raise RuntimeError((proc.stdout + proc.stderr)[-2000:])
    outs = []
    for i in range(len(frames_nv)):
        raw = [f for f in os.listdir(dst) if f.startswith(f"f{i:04d}")]
        nv = np.fromfile(os.path.join(dst, raw[0]), np.uint8)[: SIDE * SIDE * 3 // 2].reshape(SIDE * 3 // 2, SIDE)
        outs.append(nv12_to_rgb(nv))
    return outs


# --- the 8-bit variant --------------------------------------------------------------------
def onnx_outputs(model_path, frames, rounding):
    """The model run by OpenCV DNN over each whole decoded input frame (3 channels in [0, 1]);
    8-bit results truncated as the library's float writer does, or rounded as the NN
    adapter's 8-bit output is."""
    net = cv2.dnn.readNetFromONNX(model_path)
    outs = []
    for f in frames:
        x = f["inp_dec"].astype(np.float32).transpose(2, 0, 1)[None] / 255.0
        net.setInput(x, "input")
        y = net.forward("output")[0].transpose(1, 2, 0) * 255.0
        y = np.round(y) if rounding else np.floor(y)
        outs.append(nv12_to_rgb(rgb_to_nv12(np.clip(y, 0, 255).astype(np.uint8))))
    return outs


# --- figures -------------------------------------------------------------------------------
def scores(frames, outs):
    rows = []
    for f, o in zip(frames, outs):
        rows.append(dict(rgb=psnr(o, f["tgt"]), luma=psnr(luma(o), luma(f["tgt"]))))
    return rows


def summary(frames, base, rows):
    def mean(key, sel):
        return float(np.mean([r[key] for r, s in zip(rows, sel) if s])) if any(sel) else float("nan")

    moire = [f["kind"] == "moire" for f in frames]
    screen = [f["kind"] != "clean" for f in frames]
    gains = [r["rgb"] - b["rgb"] for r, b in zip(rows, base)]
    lgains = [r["luma"] - b["luma"] for r, b in zip(rows, base)]
    sg = [g for g, s in zip(gains, screen) if s]
    worse = [dict(name=f["name"], rgb_gain=g, luma_gain=lg) for f, g, lg, s in zip(frames, gains, lgains, screen)
             if s and (g < -0.05 or lg < -0.05)]
    out = dict(
        rgb=mean("rgb", moire), luma=mean("luma", moire),
        rgb_gain=mean("rgb", moire) - float(np.mean([b["rgb"] for b, s in zip(base, moire) if s])),
        luma_gain=mean("luma", moire) - float(np.mean([b["luma"] for b, s in zip(base, moire) if s])),
        # Worst and worse among the screen photos (strong and faint moire); the clean photos
        # are judged by how little they change (clean_min_psnr below).
        worst_rgb_gain=float(min(sg)), worst_luma_gain=float(min(g for g, s in zip(lgains, screen) if s)),
        worse=len(worse), worse_frames=worse,
        worst_name=[f["name"] for f, s in zip(frames, screen) if s][int(np.argmin(sg))],
    )
    clean = [r["rgb"] for f, r in zip(frames, rows) if f["kind"] == "clean"]
    out["clean_mean_psnr"] = float(np.mean(clean))
    out["clean_min_psnr"] = float(np.min(clean))
    for kind in ("faint", "clean"):
        sel = [f["kind"] == kind for f in frames]
        out[kind + "_rgb_gain"] = float(np.mean([g for g, s in zip(gains, sel) if s]))
    out["by_beat"] = []
    for lo, hi in BINS:
        sel = [f["kind"] == "moire" and lo <= f["beat"] < hi for f in frames]
        n = int(sum(sel))
        if n:
            out["by_beat"].append(dict(lo=lo, hi=hi, n=n,
                                       rgb_gain=float(np.mean([g for g, s in zip(gains, sel) if s])),
                                       luma_gain=float(np.mean([g for g, s in zip(lgains, sel) if s]))))
    return out


def tune(frames, fn, grid, base):
    best = None
    for params in grid:
        outs = [fn(f["inp_dec"], **params) for f in frames]
        outs = [nv12_to_rgb(rgb_to_nv12(o)) for o in outs]
        rows = scores(frames, outs)
        m = float(np.mean([r["rgb"] for r in rows]))
        if best is None or m > best[0]:
            best = (m, params, rows)
    return best[1], best[2]


def severity(frames, base):
    """The screen photos' RGB (luma) PSNR against their targets: moire frames by band period and
    by display, faint frames, clean photos."""
    def line(label, sel):
        rows = [b for b, s in zip(base, sel) if s]
        if rows:
            print(f"{label:>14s} {len(rows):4d} {np.mean([r['rgb'] for r in rows]):7.2f} "
                  f"({np.mean([r['luma'] for r in rows]):5.2f})")

    print(f"{'frames':>14s} {'n':>4s} {'RGB dB':>7s} (luma)")
    line("moire", [f["kind"] == "moire" for f in frames])
    line("faint", [f["kind"] == "faint" for f in frames])
    line("clean", [f["kind"] == "clean" for f in frames])
    for lo, hi in BINS:
        line(f"{lo}-{hi} px" if hi != math.inf else f">{lo} px",
             [f["kind"] == "moire" and lo <= f["beat"] < hi for f in frames])
    for layout in sorted({f["layout"] for f in frames if f["kind"] == "moire"}):
        line(layout, [f["kind"] == "moire" and f["layout"] == layout for f in frames])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--generator", choices=tuple(SHOTS), default="optics")
    ap.add_argument("--count", type=int, default=None, help="validation photos (default all)")
    ap.add_argument("--model", action="append", default=[], metavar="DIR:CHANNELS")
    ap.add_argument("--tool", default=None)
    ap.add_argument("--json", default=None)
    ap.add_argument("--pictures", default=None, help="write input/output/target PNGs of every frame here")
    ap.add_argument("--no-baselines", action="store_true", help="skip the tuned classical filters")
    ap.add_argument("--severity", action="store_true",
                    help="only the screen photos against their targets (no model, no filter), by band period and "
                         "display, for setting a generator's severity")
    ap.add_argument("--quant", default=None, metavar="DIR",
                    help="also compare the colour model's 8-bit graph in DIR/DeMoire with its float one "
                         "(OpenCV DNN, whole frames)")
    a = ap.parse_args()
    cv2.setNumThreads(1)
    frames = make_frames(a.generator, a.count)
    nvs = [rgb_to_nv12(f["inp"]) for f in frames]
    for f, nv in zip(frames, nvs):
        f["inp_dec"] = nv12_to_rgb(nv)
    base = scores(frames, [f["inp_dec"] for f in frames])
    if a.severity:
        severity(frames, base)
        return
    results = {}
    models = a.model or [os.path.join(varelo_runner.ROOT, "models") + ":" +
                         (varelo_runner.Varelo().setting("moire", "ImgChannel") or "1")]
    work = tempfile.mkdtemp(prefix="moire-colour-")
    try:
        for spec in models:
            d, ch = spec.rsplit(":", 1)
            outs = run_library(a.tool, nvs, d, int(ch), work)
            rows = scores(frames, outs)
            results[f"model {os.path.basename(os.path.normpath(d))} ({ch} ch)"] = (summary(frames, base, rows), None)
            if a.pictures:
                os.makedirs(a.pictures, exist_ok=True)
                tag = os.path.basename(os.path.normpath(d)) + f"_{ch}"
                for f, o in zip(frames, outs):
                    cv2.imwrite(os.path.join(a.pictures, f"{f['name']}_{tag}.png"), o[..., ::-1])
        if a.pictures:
            for f in frames:
                cv2.imwrite(os.path.join(a.pictures, f"{f['name']}_input.png"), f["inp_dec"][..., ::-1])
                cv2.imwrite(os.path.join(a.pictures, f"{f['name']}_target.png"), f["tgt"][..., ::-1])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for label, fn, grid in (("gaussian", gaussian, GAUSS_GRID), ("notch", notch, NOTCH_GRID)):
        if a.no_baselines:
            break
        params, rows = tune(frames, fn, grid, base)
        results[f"{label} {params}"] = (summary(frames, base, rows), params)

    if a.quant:
        d = os.path.join(a.quant, "DeMoire")
        for label, name, rounding in (("OpenCV float", model_file(a.quant, 3), False),
                                      ("OpenCV 8-bit", model_file(a.quant, 3, quant=True), True)):
            rows = scores(frames, onnx_outputs(os.path.join(d, name), frames, rounding))
            results[label] = (summary(frames, base, rows), None)

    moire = [f["kind"] == "moire" for f in frames]
    b_rgb = float(np.mean([b["rgb"] for b, s in zip(base, moire) if s]))
    b_luma = float(np.mean([b["luma"] for b, s in zip(base, moire) if s]))
    print(f"generator {a.generator}: {sum(moire)} moire frames of {len(frames)} "
          f"({len(frames) - sum(moire)} faint or clean), {SIDE}x{SIDE}, NV12")
    clean_in = [b["rgb"] for f, b in zip(frames, base) if f["kind"] == "clean"]
    print(f"{'method':44s} {'RGB dB':>7s} {'gain':>6s} {'luma dB':>7s} {'gain':>6s} {'worst':>6s} "
          f"{'worse':>5s} {'faint':>6s} {'clean dB (min)':>15s}")
    print(f"{'screen photo (input)':44s} {b_rgb:7.2f} {'':6s} {b_luma:7.2f} {'':6s} {'':6s} {'':5s} {'':6s} "
          f"{np.mean(clean_in):7.2f} ({np.min(clean_in):5.2f})")
    for label, (s, _) in results.items():
        print(f"{label[:44]:44s} {s['rgb']:7.2f} {s['rgb_gain']:+6.2f} {s['luma']:7.2f} {s['luma_gain']:+6.2f} "
              f"{s['worst_rgb_gain']:+6.2f} {s['worse']:5d} {s['faint_rgb_gain']:+6.2f} "
              f"{s['clean_mean_psnr']:7.2f} ({s['clean_min_psnr']:5.2f})")
    print("\nRGB gain (luma gain) by band period of the screen's fundamental, moire frames:")
    labels = list(results)
    print(f"{'period px':>10s} {'n':>3s} " + " ".join(f"{lb[:22]:>22s}" for lb in labels))
    for k, (lo, hi) in enumerate(BINS):
        cells = []
        n = 0
        for lb in labels:
            row = [r for r in results[lb][0]["by_beat"] if r["lo"] == lo]
            if row:
                n = row[0]["n"]
                cells.append(f"{row[0]['rgb_gain']:+6.2f} ({row[0]['luma_gain']:+6.2f})")
            else:
                cells.append("")
        if n:
            span = f"{lo}-{hi}" if hi != math.inf else f">{lo}"
            print(f"{span:>10s} {n:3d} " + " ".join(f"{c:>22s}" for c in cells))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(dict(generator=a.generator, frames=len(frames), input_rgb=b_rgb, input_luma=b_luma,
                           results={k: v[0] for k, v in results.items()},
                           per_frame=[dict(name=f["name"], kind=f["kind"], beat=f["beat"], layout=f["layout"],
                                           input_rgb=b["rgb"], input_luma=b["luma"])
                                      for f, b in zip(frames, base)]), f, indent=1)


if __name__ == "__main__":
    main()
