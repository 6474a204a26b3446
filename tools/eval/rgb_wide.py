#!/usr/bin/python3
"""RGB x2 models on validation photographs over a table of degradations, through the library.

    /usr/bin/python3 tools/eval/rgb_wide.py --mode quad|remosaic [--models DIR[,DIR...]]
        [--names A,B] [--count N] [--workers 4] [--nv21] [--json FILE]

The frames come from tools/train/degrade_alt.py (generator B), which the wide models were
not trained on, or with --gen third from tools/train/degrade_third.py (generator C), which
no model trains on (the models of rgb_pairs train on A and B), or with --gen fourth from
tools/train/degrade_fourth.py (generator D, written for validation after C was trained on): for each degradation of the table (one axis changed from the mode's typical
frame: optics, noise, sharpening, JPEG, down-sampling, demosaicking) and for frames drawn
over the whole range ("wide", two per photograph; "wide A" the same photographs through
degrade_wide.py, the training generator; with --gen third "wide C", "wide B" and "wide A"; with
--gen fourth "wide D" and "wide C", the typical, clean and wide rows measured first; with --gen
fifth tools/train/degrade_fifth.py, generator E: its table and "wide E", the typical, clean and
wide rows first, the frames rendered by --workers threads; with --gen sixth
tools/train/degrade_sixth.py, generator F (written for validation, trained on since): its table, "wide
F" and "wide E" (the same frames as --gen fifth's), the typical, clean and both wide rows first,
and at the end each model's count of (photograph, row) pairs below bicubic over F's rows; with
--gen seventh tools/train/degrade_seventh.py, generator G, for validation only: likewise its
table, "wide G" and "wide F" (the same frames as --gen sixth's), and the count over G's rows).
Every row is luma PSNR against the photograph
(4 border pixels left out) as a gain over bicubic x2 of the same 8-bit frame: mean, and the
worst photograph. Beside the models: Lanczos, bicubic plus an unsharp mask, and non-local
means before it, tuned once on the "wide" frames (tune_baselines). The models run as 16-bit
frames through `varelo` with ParamValue set to the row's noise level (the mean over its
frames of the noise the frame holds, / 16, as a sensor's calibration would give), and
once with the settings' own value ("fixed" rows). --nv21 adds the 8-bit frame path of each
model (float and 8-bit variant): gain, and the mean luma difference ("bias") from the same
model's output on the 16-bit frame, which is what the 8-bit path adds.

Validation photographs only (tools/train/sources.py photo_files("val")), never the
held-out sets.
"""

import argparse
import json
import os
import pickle
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "train"))
import degrade_alt as B  # noqa: E402
import degrade_fifth as E  # noqa: E402
import degrade_fourth as D  # noqa: E402
import degrade_seventh as G  # noqa: E402
import degrade_sixth as F  # noqa: E402
import degrade_third as C  # noqa: E402
import degrade_wide as A  # noqa: E402
import metrics  # noqa: E402
import sources  # noqa: E402
import varelo_runner  # noqa: E402

SHAVE = 4
SEED = 20261225


def table(mode):
    """(axis, label, settings) rows: one axis at a time around the mode's typical frame."""
    c = B.centre
    q = mode == "quad"
    noise = ([("none", dict(read=0.0, photons=0.0)), ("low", dict(read=0.8)), ("mid", dict(read=2.0, photons=8000.0)),
              ("high", dict(read=4.0, photons=3000.0))] if q else
             [("low", dict(read=1.0, photons=8000.0)), ("mid", dict(read=2.5, photons=2500.0)),
              ("high", dict(read=5.0, photons=1000.0)), ("very high", dict(read=8.0, photons=500.0))])
    rows = [("centre", "typical", c(mode))]
    rows += [("optics", lab, c(mode, **kw)) for lab, kw in
             [("none", dict(optics="none")), ("gauss 0.5", dict(optics="gauss", optics_px=0.5)),
              ("gauss 1.0", dict(optics="gauss", optics_px=1.0)), ("gauss 1.5", dict(optics="gauss", optics_px=1.5)),
              ("pillbox 1.5", dict(optics="pillbox", optics_px=1.5))]]
    rows += [("noise", lab, c(mode, **kw)) for lab, kw in noise]
    rows += [("sharpening", lab, c(mode, sharpen=v)) for lab, v in
             [("none", 0.0), ("0.5", 0.5), ("1.0", 1.0), ("1.5", 1.5)]]
    rows += [("sharpening", "laplace 1.0", c(mode, sharpen=1.0, sharpen_kind="laplace"))]
    rows += [("JPEG", f"q {v}", c(mode, jpeg=v)) for v in (98, 90, 82, 75)]
    rows += [("sampling", v, c(mode, sampling=v)) for v in ("bin", "bicubic", "lanczos", "decimate")]
    rows += [("demosaic", v, c(mode, cfa=v)) for v in ("none", "bilinear", "mhc")]
    rows += [("denoise", v, c(mode, cleanup=v)) for v in ("median", "tv")]
    # A row equal to the typical frame is that row (its figures are the "typical" ones).
    return rows[:1] + [r for r in rows[1:] if r[2] != rows[0][2]]


def _opaque_window(mask, side):
    """Top-left corner of an opaque side x side window, nearest the centre, or None."""
    h, w = mask.shape
    if side > min(h, w):
        return None
    cy, cx = (h - side) // 2, (w - side) // 2
    cands = sorted(((y, x) for y in range(0, h - side + 1, 32) for x in range(0, w - side + 1, 32)),
                   key=lambda t: (t[0] - cy) ** 2 + (t[1] - cx) ** 2)
    for y, x in [(cy, cx)] + cands:
        if mask[y:y + side, x:x + side].all():
            return y, x
    return None


def photos(count):
    """Validation photographs: the largest opaque square window (912, 640, 456 or 256 px)
    nearest the centre of each."""
    out = []
    for p in sources.photo_files("val")[:count]:
        rgb, mask = sources.load_rgb(p)
        h, w = rgb.shape[:2]
        for side in (912, 640, 456, 256):
            side = min(side, h - h % 2, w - w % 2)
            at = _opaque_window(mask, side)
            if at is not None:
                y0, x0 = at
                out.append((os.path.relpath(p, "/usr/share"), np.ascontiguousarray(rgb[y0:y0 + side, x0:x0 + side])))
                break
    return out


def frames(mode, images, gen="alt", workers=2):
    """{row key: [(name, hr, lr, level)]} with every row of the table, wide B and wide A
    (gen "third": the table of generator C, wide C first; gen "fourth": generator D's table,
    wide D and wide C)."""
    if gen == "fifth":
        return frames_threaded(mode, images, workers, E, [("E", E, 7)])
    if gen == "sixth":
        return frames_threaded(mode, images, workers, F, [("F", F, 9), ("E", E, 7)])
    if gen == "seventh":
        return frames_threaded(mode, images, workers, G, [("G", G, 11), ("F", F, 9)])
    rows = {}
    g, rows_of = {"third": (C, C.table(mode)), "fourth": (D, D.table(mode))}.get(gen, (B, table(mode)))
    for r, (axis, label, s) in enumerate(rows_of):
        rows[(axis, label)] = [(n, hr) + g.render_with_level(hr, s, SEED + 1000 * r + i)
                               for i, (n, hr) in enumerate(images)]
    if gen == "fourth":
        for tag, gen_, salt in (("D", D, 5), ("C", C, 3)):
            wrng = np.random.default_rng(SEED + salt + (0 if mode == "quad" else 1))
            rows[("wide", tag)] = [(n, hr) + gen_.render_with_level(hr, gen_.draw(mode, wrng), int(wrng.integers(1 << 31)))
                                   for n, hr in images for _ in range(2)]
        return rows
    rng = np.random.default_rng(SEED + (1 if mode == "quad" else 2))
    wide, wide_a, wide_c = [], [], []
    for n, hr in images:
        for _ in range(2):
            s = B.draw(mode, rng)
            wide.append((n, hr) + B.render_with_level(hr, s, int(rng.integers(1 << 31))))
            wide_a.append((n, hr) + A.frame(hr, mode, rng))
    if gen == "third":
        crng = np.random.default_rng(SEED + (3 if mode == "quad" else 4))
        for n, hr in images:
            for _ in range(2):
                wide_c.append((n, hr) + C.render_with_level(hr, C.draw(mode, crng), int(crng.integers(1 << 31))))
        rows[("wide", "C")] = wide_c
    rows[("wide", "B")] = wide
    rows[("wide", "A")] = wide_a
    return rows


def frames_threaded(mode, images, workers, gen, wides):
    """The table of generator module gen and its wide rows ((tag, module, salt): two frames per
    photograph drawn by that module from a stream of its own), rendered in threads."""
    jobs = [((axis, label), gen, n, hr, s, SEED + 1000 * r + i) for r, (axis, label, s) in enumerate(gen.table(mode))
            for i, (n, hr) in enumerate(images)]
    for tag, g, salt in wides:
        wrng = np.random.default_rng(SEED + salt + (0 if mode == "quad" else 1))
        jobs += [(("wide", tag), g, n, hr, g.draw(mode, wrng), int(wrng.integers(1 << 31)))
                 for n, hr in images for _ in range(2)]
    with ThreadPoolExecutor(workers) as pool:
        done = list(pool.map(lambda j: (j[0], (j[2], j[3]) + j[1].render_with_level(j[3], j[4], j[5])), jobs))
    rows = {}
    for key, item in done:
        rows.setdefault(key, []).append(item)
    return rows


def bicubic(lr):
    return cv2.resize(lr, (lr.shape[1] * 2, lr.shape[0] * 2), interpolation=cv2.INTER_CUBIC)


def lanczos(lr):
    return cv2.resize(lr, (lr.shape[1] * 2, lr.shape[0] * 2), interpolation=cv2.INTER_LANCZOS4)


def usm(lr, amount, sigma):
    up = bicubic(lr).astype(np.float32)
    return np.clip(up + amount * (up - cv2.GaussianBlur(up, (0, 0), sigma)), 0, 255)


def nlm_usm(lr, level, k, amount, sigma):
    h = max(0.3, k * level)
    den = cv2.fastNlMeansDenoisingColored(lr, None, h, h, 3, 9)
    return usm(den, amount, sigma)


def psnr_u8(hr, out):
    return metrics.psnr(metrics.luma(hr.astype(np.float64) / 255.0), metrics.luma(np.asarray(out, np.float64) / 255.0),
                        SHAVE)


USM_GRID = [(a, s) for a in (0.0, 0.25, 0.5, 0.75, 1.0, 1.5) for s in (0.7, 1.0, 1.5, 2.0)]
NLM_K = (0.15, 0.3, 0.5, 0.8)


def tune_baselines(wide):
    """Unsharp mask (amount, sigma) and NLM strength k (h = k x level) with its own unsharp
    mask, each chosen once for the best mean gain on the wide frames."""
    base = [psnr_u8(hr, bicubic(lr)) for _, hr, lr, _ in wide]
    best = max(USM_GRID, key=lambda p: np.mean([psnr_u8(hr, usm(lr, *p)) for _, hr, lr, _ in wide]))
    nlm_best, nlm_score = None, -1e9
    for k in NLM_K:
        dens = [(hr, cv2.fastNlMeansDenoisingColored(lr, None, max(0.3, k * lv), max(0.3, k * lv), 3, 9))
                for _, hr, lr, lv in wide]
        for p in USM_GRID:
            sc = np.mean([psnr_u8(hr, usm(d, *p)) for hr, d in dens])
            if sc > nlm_score:
                nlm_best, nlm_score = (k,) + p, sc
    return {"usm": best, "nlm": nlm_best, "bicubic_wide": float(np.mean(base))}


def sweep(a, rows):
    """The effect of the noise channel: gain over bicubic and the output's mean absolute
    Laplacian (luma, 8-bit units; lower is smoother) at each value, on two rows."""
    d = a.models.split(",")[0]
    noisy = [k for k in rows if k[0] == "noise"][-1]
    out = {}
    for key in (("centre", "typical"), noisy, ("wide", "B")):
        items = rows[key]
        level = float(np.mean([lv for *_, lv in items]))
        for val in [float(x) for x in a.sweep.split(",")]:
            local = threading.local()

            def one(item):
                if not hasattr(local, "v"):
                    local.v = varelo_runner.Varelo(models=d)
                n, hr, lr, lv = item
                up = np.clip(retry(local.v.rgb, a.mode, lr.astype(np.float32) / 255.0,
                                   overrides={"ParamValue": f"{val:.3f} 0 0"}), 0, 1) * 255.0
                lap = float(np.abs(cv2.Laplacian(metrics.luma(up / 255.0).astype(np.float32), cv2.CV_32F)).mean())
                return psnr_u8(hr, up) - psnr_u8(hr, bicubic(lr)), lap

            with ThreadPoolExecutor(a.workers) as pool:
                res = list(pool.map(one, items))
            g = np.array([r[0] for r in res])
            out[f"{key[0]} {key[1]} @ {val:.3f}"] = {"level": level, "gain": float(g.mean()), "worst": float(g.min()),
                                                   "laplacian": float(np.mean([r[1] for r in res]))}
            print(f"{key[0]:6s} {key[1]:10s} (level {level:.2f} = {level / 16:.3f}) ParamValue {val:.3f}: gain "
                  f"{g.mean():+.2f} (worst {g.min():+.2f}), Laplacian {np.mean([r[1] for r in res]):.2f}", flush=True)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(out, f, indent=1)


FAILURES = []


def retry(fn, *args, **kw):
    """One run of the tool, tried up to four times: on the shared, overloaded machine a run now
    and then fails (RC_NpuFailed) and succeeds when repeated; every such failure is listed,
    and a frame that fails four times is left out of its row for every method."""
    for attempt in range(4):
        try:
            return fn(*args, **kw)
        except RuntimeError as e:
            FAILURES.append(str(e))
            if attempt == 3:
                raise
            time.sleep(1 + attempt)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mode", choices=("quad", "remosaic"), required=True)
    ap.add_argument("--models", default=os.path.join(varelo_runner.ROOT, "models"),
                    help="comma-separated model directories (settings as in config/)")
    ap.add_argument("--names", default=None, help="comma-separated names of the model directories")
    ap.add_argument("--count", type=int, default=None)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--nv21", action="store_true")
    ap.add_argument("--fixed", default=None, help="comma-separated ParamValue of each model for the 'fixed' rows "
                                                  "(default: the settings' value)")
    ap.add_argument("--fixed-all", action="store_true",
                    help="every row at each model's fixed ParamValue (the settings' calibration) instead of the "
                         "row's noise level")
    ap.add_argument("--rows", default=None, help="only these axes (comma-separated)")
    ap.add_argument("--sweep", default=None,
                    help="comma-separated ParamValue channel-3 values: the first model on the typical and "
                         "the noisiest row at each value (gain, and the mean absolute Laplacian of the output)")
    ap.add_argument("--gen", choices=("alt", "third", "fourth", "fifth", "sixth", "seventh"), default="alt",
                    help="the table's generator: alt (B), third (C), fourth (D), fifth (E), sixth (F) or seventh "
                         "(G, for validation only); the classical baselines are tuned on its wide frames")
    ap.add_argument("--nv21-all", action="store_true", help="with --nv21: the 8-bit frame path of every model, "
                                                          "not only the first")
    ap.add_argument("--frames-cache", default=None,
                    help="a file of the rendered frames: read if it exists (same --mode, --gen and --count), "
                         "else written after rendering")
    ap.add_argument("--json")
    a = ap.parse_args()
    os.environ.setdefault("VARELO_NN_THREADS", "1")
    images = photos(a.count)
    if a.frames_cache and os.path.exists(a.frames_cache):
        with open(a.frames_cache, "rb") as f:
            cached = pickle.load(f)
        if cached["key"] != (a.mode, a.gen, a.count):
            sys.exit(f"{a.frames_cache} holds the frames of {cached['key']}")
        rows = cached["rows"]
    else:
        rows = frames(a.mode, images, a.gen, a.workers)
        if a.frames_cache:
            # Written whole, then renamed: another run may be waiting to read it.
            with open(a.frames_cache + ".part", "wb") as f:
                pickle.dump({"key": (a.mode, a.gen, a.count), "rows": rows}, f)
            os.replace(a.frames_cache + ".part", a.frames_cache)
    if a.rows:
        keep = set(a.rows.split(",")) | {"wide"}
        rows = {k: v for k, v in rows.items() if k[0] in keep}
    if a.sweep:
        return sweep(a, rows)
    own = {"third": "C", "fourth": "D", "fifth": "E", "sixth": "F", "seventh": "G"}.get(a.gen, "B")
    other = {"sixth": "E", "seventh": "F"}.get(a.gen)  # the older generator's wide row beside the fresh one
    tuned = tune_baselines(rows[("wide", own)])
    print(f"{a.mode}: {len(images)} validation photographs; tuned: unsharp amount {tuned['usm'][0]} sigma "
          f"{tuned['usm'][1]}; NLM k {tuned['nlm'][0]} then unsharp {tuned['nlm'][1]} / {tuned['nlm'][2]}",
          flush=True)
    dirs = a.models.split(",")
    names = a.names.split(",") if a.names else [os.path.basename(os.path.dirname(d.rstrip("/"))) or d for d in dirs]
    group = "TeleQuad" if a.mode == "quad" else "TeleRemosaic"
    local = threading.local()

    def tool(d):
        if not hasattr(local, "v"):
            local.v = {}
        if d not in local.v:
            local.v[d] = varelo_runner.Varelo(models=d)
        return local.v[d]

    fixed = {d: tool(d).setting("rgb", "ParamValue", group=group) for d in dirs}
    if a.fixed:
        fixed = dict(zip(dirs, a.fixed.split(",")))
    results, below = {}, {}

    def save():
        if a.json:
            with open(a.json, "w") as f:
                json.dump({"mode": a.mode, "failures": FAILURES, "tuned": tuned, "models": dict(zip(names, dirs)),
                           "rows": results, **({"below_bicubic": below} if below else {})}, f, indent=1)

    first = ([("centre", "typical"), ("clean", "binned"), ("wide", own)] + ([("wide", other)] if other else [])
             if a.gen in ("fourth", "fifth", "sixth", "seventh") else [])
    for key in [k for k in first if k in rows] + [k for k in rows if k not in first]:
        items = rows[key]
        level = float(np.mean([lv for *_, lv in items]))
        param = f"{level / 16.0:.3f} 0 0"
        if a.fixed_all:
            param = None

        def one(item):
            try:
                return one_frame(item)
            except RuntimeError as e:
                FAILURES.append(f"{item[0]} left out of {key}: {e}")
                return item[0], None

        def one_frame(item):
            n, hr, lr, lv = item
            r = {"bicubic": psnr_u8(hr, bicubic(lr)), "lanczos": psnr_u8(hr, lanczos(lr)),
                 "bicubic+usm": psnr_u8(hr, usm(lr, *tuned["usm"])),
                 "nlm+usm": psnr_u8(hr, nlm_usm(lr, lv, *tuned["nlm"]))}
            for d, nm in zip(dirs, names):
                v = tool(d)
                out = retry(v.rgb, a.mode, lr.astype(np.float32) / 255.0, overrides={"ParamValue": param or fixed[d]})
                r[nm] = psnr_u8(hr, np.clip(out, 0, 1) * 255.0)
                y16 = metrics.luma(np.clip(out, 0, 1))
                if key == ("wide", "B") and param is not None:
                    out = retry(v.rgb, a.mode, lr.astype(np.float32) / 255.0, overrides={"ParamValue": fixed[d]})
                    r[nm + " fixed"] = psnr_u8(hr, np.clip(out, 0, 1) * 255.0)
                if a.nv21 and key[0] in ("wide", "centre") and (d == dirs[0] or a.nv21_all):
                    ref = metrics.luma(hr.astype(np.float64) / 255.0)
                    for quant in (False, True):
                        y = retry(v.rgb_nv21, a.mode, lr, quant=quant, overrides={"ParamValue": param or fixed[d]})
                        tag = nm + (" nv21 8-bit" if quant else " nv21 float")
                        r[tag] = metrics.psnr(ref, y, SHAVE)
                        # Against the same model on the 16-bit frame: what the 8-bit path adds.
                        r[tag + " bias"] = float(np.mean(metrics.crop_border(y - y16, SHAVE)))
            return n, r

        with ThreadPoolExecutor(a.workers) as pool:
            per = [p for p in pool.map(one, items) if p[1] is not None]
        methods = list(per[0][1])
        summary = {"level": level, "param": param, "n": len(per)}
        for m in methods:
            vals = np.array([r[m] for _, r in per])
            if m.endswith(" bias"):
                summary[m] = float(vals.mean())
                continue
            gains = vals - np.array([r["bicubic"] for _, r in per])
            summary[m] = {"psnr": float(vals.mean()), "gain": float(gains.mean()), "worst": float(gains.min()),
                          "worst_image": per[int(np.argmin(gains))][0], "gains": [round(float(g), 4) for g in gains],
                          "images": [n for n, _ in per]}
        results[" / ".join(key)] = summary
        cols = " ".join(f"{m} {summary[m]['gain']:+.2f} ({summary[m]['worst']:+.2f})" if isinstance(summary[m], dict)
                        else f"{m} {summary[m]:+.2f}" for m in methods if m != "bicubic")
        print(f"{key[0]:10s} {key[1]:12s} level {level:5.2f} bicubic {summary['bicubic']['psnr']:.2f} dB | {cols}",
              flush=True)
        save()  # after every row: a long run's figures so far
    if FAILURES:
        print(f"{len(FAILURES)} runs failed once and were repeated: {sorted(set(FAILURES))}", flush=True)
    if other:
        # The rows of the fresh generator's table and its wide row, each frame a (photograph, row)
        # pair; the older generator's wide row is not its own.
        own_rows = [k for k in results if k != "wide / " + other]
        for nm in names:
            gains = [g for k in own_rows for g in results[k][nm]["gains"]]
            below[nm] = {"pairs": len(gains), "below": int(sum(g < 0 for g in gains))}
            print(f"{nm}: {below[nm]['below']} of {len(gains)} (photograph, row) pairs below bicubic over {own}'s rows",
                  flush=True)
    save()


if __name__ == "__main__":
    main()
