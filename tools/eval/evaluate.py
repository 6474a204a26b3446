#!/usr/bin/python3
"""Quality of the bundled models, measured through the library on held-out images.

    /usr/bin/python3 tools/eval/evaluate.py [--algo text,moire,quad,remosaic] [--count N]
                                             [--no-quant] [--models DIR] [--json FILE]

Builds the held-out sets (tools/eval/datasets.py), runs every image through libVareloAlgo
with the `varelo` tool (build it first: cmake --build build), and prints one table row per
model and variant: luma PSNR and SSIM against the clean image, for the baseline (the degraded
input for text and moire, bicubic x2 for RGB super-resolution) and for the model's output,
and for text the character error rate of Tesseract on the degraded and the enhanced page,
the characters it invents (read right on the degraded page, wrong on the enhanced one:
tools/eval/invented.py), and the classical filters (unsharp mask, Wiener deconvolution,
tools/eval/classical.py, tuned once on validation) beside the model. "text" and "text_b" pages are
degraded by the two phone models the text model trains on (tools/train/degrade.py,
tools/train/capture.py), "text_c" pages by a third written apart from both
(tools/eval/bayer_phone.py) that no model sees.
"Quant" runs the settings' quantised variant (quantitativeNetwork / QuantNet 1); the moire
plug-in always runs its float model, so its quantised model is run through the text plug-in,
which takes the same luma patches. RGB frames go in as 16-bit frames for the float model
("rgb16" rows), and as NV21 frames for both variants ("nv21" rows): the quantised models take
8-bit frames only. They are checked against the float model at full precision (rgb16), since
on 8-bit frames the library's truncation of float output leaves the float model about a grey
level dark; the difference on the same NV21 frames is shown beside it. A second table gives
MACs per 488 x 488 patch and file size of every model. PSNR and SSIM are means over the
images, "gain" the difference of the means and "median" the median of the per-image gains
(smooth pictures, where PSNR runs to 50-70 dB, move the mean much more than the median); the
CER is all edits over all characters.
"""

import argparse
import json
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import classical  # noqa: E402
import datasets  # noqa: E402
import invented  # noqa: E402
import metrics  # noqa: E402
import onnx_macs  # noqa: E402
import varelo_runner  # noqa: E402

# text, text_b, text_c: the text pages degraded by phone model a, b or c (datasets.TEXT_GENERATORS).
TEXT_ALGOS = {"text": "a", "text_b": "b", "text_c": "c"}
ALGOS = ("text", "text_b", "text_c", "moire", "quad", "remosaic")
TARGET_GAIN = {"text": 4.0, "text_b": 4.0, "text_c": 4.0, "moire": 6.0, "quad": 1.5, "remosaic": 1.5}
QUANT_TOLERANCE = 0.3
SHAVE = 4  # border pixels left out of the RGB measures (both baseline and model)


class Scores:
    def __init__(self):
        self.psnr, self.ssim, self.edits, self.chars, self.error = [], [], 0, 0, None
        self.names, self.reads, self.invented = [], [], []

    def add(self, ref, test, border=0, name=""):
        self.names.append(name)
        self.psnr.append(metrics.psnr(ref, test, border))
        self.ssim.append(metrics.ssim(ref, test, border))

    def add_ocr(self, truth, image, before=None):
        """before: the reading of the degraded page, for the characters the image invents."""
        read = metrics.ocr(image)
        self.reads.append(read)
        if before is not None:
            self.invented.append(invented.invented(truth, before, read))
        c = metrics.cer(truth, read)
        n = len(metrics._normalise(truth))
        self.edits += c * n
        self.chars += n

    def summary(self):
        if self.error:
            return {"error": self.error}
        out = {"n": len(self.psnr), "psnr": float(np.mean(self.psnr)), "ssim": float(np.mean(self.ssim)),
               "per_image": dict(zip(self.names, self.psnr))}
        if self.chars:
            out["cer"] = self.edits / self.chars
        if self.invented:
            out["invented"] = invented.combine(self.invented)
        return out


def _variants(quant):
    return ["float", "quant"] if quant else ["float"]


def _guarded(scores, fn):
    if scores.error:
        return None
    try:
        return fn()
    except RuntimeError as e:
        scores.error = str(e)
        return None


def eval_text(v, count, quant, log, generator="a"):
    """The model's variants, and beside them the classical filters with the settings tuned on
    validation (classical.py), when those have been tuned."""
    filters = classical.tuned(generator) or classical.tuned("b")
    res = {k: Scores() for k in ["baseline"] + _variants(quant) + list(filters)}
    pages = datasets.text_pages(count=count, generator=generator)
    for i, p in enumerate(pages):
        res["baseline"].add(p.clean, p.degraded, name=p.name)
        res["baseline"].add_ocr(p.text, p.degraded)
        before = res["baseline"].reads[-1]
        for var in _variants(quant):
            out = _guarded(res[var], lambda: v.luma("text", p.degraded, quant=var == "quant"))
            if out is not None:
                res[var].add(p.clean, out, name=p.name)
                res[var].add_ocr(p.text, out, before)
        for name, kw in filters.items():
            out = classical.apply(name, p.degraded, kw)
            res[name].add(p.clean, out, name=p.name)
            res[name].add_ocr(p.text, out, before)
        log(f"{'text' if generator == 'a' else 'text_' + generator} {i + 1}/{len(pages)} {p.name}")
    clean = Scores()
    for p in pages:
        clean.add_ocr(p.text, p.clean)
    extra = {"cer_clean": clean.edits / max(1, clean.chars)}
    return res, extra


def eval_moire(v, count, quant, log):
    res = {k: Scores() for k in ["baseline"] + _variants(quant)}
    quant_settings = {"ModelPath": v.setting("moire", "ModelPath"),
                      "ModelNameQuant": v.setting("moire", "ModelNameQuant")}
    images = datasets.moire_images(count=count)
    for i, im in enumerate(images):
        ref, inp = metrics.luma(im.clean), metrics.luma(im.degraded)
        y = np.clip(np.rint(inp), 0, 255).astype(np.uint8)
        res["baseline"].add(ref, y, name=im.name)
        out = _guarded(res["float"], lambda: v.luma("moire", y))
        if out is not None:
            res["float"].add(ref, out, name=im.name)
        if quant:
            out = _guarded(res["quant"], lambda: v.luma("text", y, quant=True, overrides=quant_settings))
            if out is not None:
                res["quant"].add(ref, out, name=im.name)
        log(f"moire {i + 1}/{len(images)} {im.name}")
    return res, {}


def eval_rgb(v, mode, count, quant, log):
    """Float on 16-bit frames (14-bit samples), and float and quantised on NV21 frames (the
    quantised models take 8-bit frames only)."""
    keys = ["baseline", "float rgb16"] + (["float nv21", "quant nv21"] if quant else [])
    res = {k: Scores() for k in keys}
    images = datasets.rgb_images(mode, count=count)
    for i, im in enumerate(images):
        ref = metrics.luma(im.clean)
        res["baseline"].add(ref, metrics.luma(datasets.bicubic2x(im.degraded)), SHAVE, im.name)
        out = _guarded(res["float rgb16"], lambda: v.rgb(mode, im.degraded.astype(np.float32) / 255.0))
        if out is not None:
            res["float rgb16"].add(ref, metrics.luma(np.clip(out, 0, 1)), SHAVE, im.name)
        for var in keys[2:]:
            y = _guarded(res[var], lambda: v.rgb_nv21(mode, im.degraded, quant=var.startswith("quant")))
            if y is not None:
                res[var].add(ref, y, SHAVE, im.name)
        log(f"{mode} {i + 1}/{len(images)} {im.name}")
    return res, {}


def model_files(v):
    files = {}
    for algo, rel in (("text", None), ("moire", None)):
        d = v.setting(algo, "ModelPath")
        files[f"{algo} float"] = os.path.join(d, v.setting(algo, "ModelName"))
        files[f"{algo} quant"] = os.path.join(d, v.setting(algo, "ModelNameQuant"))
    d = v.setting("rgb", "ModelPath")
    for mode, group in (("quad", "TeleQuad"), ("remosaic", "TeleRemosaic")):
        files[f"{mode} float"] = os.path.join(d, v.setting("rgb", "FloatModeName", group=group))
        files[f"{mode} quant"] = os.path.join(d, v.setting("rgb", "QuantModeName", group=group))
    return files


def budgets(v):
    rows = []
    for key, path in model_files(v).items():
        if not os.path.exists(path):
            rows.append((key, path, None, None, None))
            continue
        try:
            macs, params, _ = onnx_macs.count_macs(path)
        except Exception as e:  # a graph the counter does not know
            macs, params = None, str(e)
        rows.append((key, path, macs, params, os.path.getsize(path)))
    return rows


def print_tables(results, extras, rows):
    print()
    if any(a in results for a in ("quad", "remosaic")):
        print("RGB rows: every row is measured against bicubic x2 of the same half-size 8-bit frame (base dB);\n"
              "  'rgb16' = 16-bit RGB frames (14-bit samples, nothing lost on the way), 'nv21' = 8-bit NV21\n"
              "  frames (the library's YUV->RGB without rounding, 8-bit output). The 8-bit model is checked\n"
              "  against the float model at full precision, on 16-bit frames (tolerance 0.3 dB), and shown\n"
              "  against the float model on the same NV21 frames, which the library's truncation of float\n"
              "  output to 8 bits leaves about a grey level dark.")
    print(f"{'model':9s} {'variant':11s} {'n':>3s} {'base dB':>8s} {'dB':>7s} {'gain':>6s} {'median':>6s} "
          f"{'base SSIM':>9s} {'SSIM':>6s} {'CER base':>8s} {'CER':>6s}  check")
    for algo, res in results.items():
        base = res["baseline"].summary()
        floats = {}
        for var in [k for k in res if k != "baseline"]:
            s = res[var].summary()
            if "error" in s:
                print(f"{algo:9s} {var:11s} failed: {s['error']}")
                continue
            gain = s["psnr"] - base["psnr"]
            per = res[var]
            median = float(np.median([per.psnr[i] - res["baseline"].psnr[res["baseline"].names.index(n)]
                                      for i, n in enumerate(per.names)]))
            checks = [f"gain {'ok' if gain >= TARGET_GAIN[algo] else 'MISS'} (>= {TARGET_GAIN[algo]})"]
            cer = ""
            if "cer" in s:
                cer = f"{base['cer']:8.4f} {s['cer']:6.4f}"
                halved = s["cer"] <= base["cer"] / 2
                checks.append(f"CER {'halved' if halved else 'NOT halved'}")
            if "invented" in s:
                inv = s["invented"]
                checks.append(f"invented {inv['rate']:.2%} (digits {inv['digit_rate']:.2%})")
            frame = var.split(" ", 1)[1] if " " in var else ""
            if var.startswith("float"):
                floats[frame] = s["psnr"]
            elif floats and var.startswith("quant"):
                # RGB: against the float model at full precision (see the module's text).
                ref = "rgb16" if "rgb16" in floats else frame
                d = s["psnr"] - floats[ref]
                label = f"float {ref}" if ref else "float"
                checks.append(f"vs {label} {d:+.2f} dB {'ok' if abs(d) <= QUANT_TOLERANCE else 'MISS'}")
                for other, fp in floats.items():
                    if other != ref:
                        checks.append(f"vs float {other} {s['psnr'] - fp:+.2f} dB")
            print(f"{algo:9s} {var:11s} {s['n']:3d} {base['psnr']:8.2f} {s['psnr']:7.2f} {gain:+6.2f} {median:+6.2f} "
                  f"{base['ssim']:9.4f} {s['ssim']:6.4f} {cer:>15s}  {'; '.join(checks)}")
        groups = sorted({n.split("/")[0] for n in res["baseline"].names})
        if any(n.startswith("mate/") for n in res["baseline"].names):
            # mate's abstract and desktop pictures are smooth renders, not photographs.
            groups = sorted({"/".join(n.split("/")[:2]) if n.startswith("mate/") else n.split("/")[0]
                             for n in res["baseline"].names})
        for var in [k for k in res if k != "baseline"]:
            if len(groups) < 2 or "error" in res[var].summary() or len(res[var].psnr) != len(res["baseline"].psnr):
                continue
            parts = []
            for g in groups:
                idx = [i for i, n in enumerate(res["baseline"].names) if n.startswith(g + "/")]
                gains = [res[var].psnr[i] - res["baseline"].psnr[i] for i in idx]
                parts.append(f"{g} ({len(idx)}) {np.mean(gains):+.2f} / {np.median(gains):+.2f}")
            print(f"{'':9s} {var} gain by source (mean / median dB): {', '.join(parts)}")
        if algo in extras and extras[algo]:
            print(f"{'':9s} (Tesseract on the clean pages: CER {extras[algo]['cer_clean']:.4f})")
    print()
    print(f"{'model':15s} {'GMAC/patch':>10s} {'MAC/px':>7s} {'params':>8s} {'KB':>7s}  file")
    for key, path, macs, params, size in rows:
        rel = os.path.relpath(path, varelo_runner.ROOT)
        if size is None:
            print(f"{key:15s} {'missing':>10s} {'':7s} {'':8s} {'':7s}  {rel}")
        elif macs is None:
            print(f"{key:15s} {'?':>10s} {'':7s} {'':8s} {size / 1024:7.1f}  {rel} ({params})")
        else:
            ok = "" if macs <= 3e9 and size < 2 * 1024 * 1024 else "  OVER BUDGET"
            print(f"{key:15s} {macs / 1e9:10.3f} {macs / 488 ** 2:7.0f} {params:8d} {size / 1024:7.1f}  "
                  f"{rel}{ok}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--algo", default=",".join(ALGOS), help="comma-separated: " + ", ".join(ALGOS))
    p.add_argument("--count", type=int, default=None, help="at most N images per set")
    p.add_argument("--no-quant", action="store_true", help="float models only")
    p.add_argument("--models", help="model directory (default: models/)")
    p.add_argument("--tool", help="varelo executable (default: build/tools/varelo/varelo)")
    p.add_argument("--json", help="also write the figures to this file")
    p.add_argument("-q", "--quiet", action="store_true")
    a = p.parse_args()

    os.environ.setdefault("VARELO_NN_THREADS", "4")
    v = varelo_runner.Varelo(tool=a.tool, models=a.models)
    t0 = time.time()

    def log(msg):
        if not a.quiet:
            print(f"[{time.time() - t0:6.1f}s] {msg}", file=sys.stderr, flush=True)

    results, extras = {}, {}
    try:
        for algo in a.algo.split(","):
            if algo in TEXT_ALGOS:
                results[algo], extras[algo] = eval_text(v, a.count, not a.no_quant, log, TEXT_ALGOS[algo])
            elif algo == "moire":
                results[algo], extras[algo] = eval_moire(v, a.count, not a.no_quant, log)
            elif algo in ("quad", "remosaic"):
                results[algo], extras[algo] = eval_rgb(v, algo, a.count, not a.no_quant, log)
            else:
                p.error(f"unknown algorithm {algo}")
        rows = budgets(v)
    finally:
        v.close()
    print_tables(results, extras, rows)
    if a.json:
        out = {algo: {k: s.summary() for k, s in res.items()} for algo, res in results.items()}
        for algo, e in extras.items():
            out[algo].update(e)
        out["budgets"] = [{"model": k, "file": os.path.relpath(pth, varelo_runner.ROOT), "macs": m,
                           "bytes": s} for k, pth, m, _, s in rows]
        with open(a.json, "w") as f:
            json.dump(out, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
