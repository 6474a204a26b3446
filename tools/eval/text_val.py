#!/usr/bin/python3
"""Text models on validation pages: Tesseract's CER, invented characters, PSNR, worst pages.

    /usr/bin/python3 tools/eval/text_val.py [--gen c,b,a] [--pages N] [--models DIR ...]
        [--quant] [--ckpt FILE ...] [--tune GEN] [--jobs N] [--json FILE] [--set KEY=VALUE]

Pages 720 px wide in the validation faces (tools/train/sources.VAL_FONTS: families that
no training uses), from the validation texts with numbers, dates, amounts and codes mixed in
(text_pages.mixed_words), small print of 11 ... 20 px, dark ink on light paper, light ink on
dark grounds and the luma of coloured grounds (text_pages.colours). Each page is degraded at
a level of 0.2 ... 1 by three phone models: "a" tools/train/degrade.degrade_text and "b"
tools/train/capture.capture_text (the two the text model trains on), "c"
bayer_phone.phone_capture (written apart from all the others, other physics and code; no
training uses it) and "d" tools/train/phone_burst.burst_capture (a fourth, for training
with train.py's burst_p), "e" document_scan_phone.phone_capture (a fifth, written apart
from the four: a document mode, the phone at an angle over a lit, bent sheet; trained on
with train.py's phone_e_p), "f" lowlight_fixed_focus_phone.phone_capture (a sixth, written
apart from the five, for validation: an old phone's fixed-focus lens with field curvature,
glare off glossy paper, a rolling shutter on a curved shake, a temporal denoiser in dim
light, a small WebP), "g" tele_receipt_scan_phone.phone_capture (a seventh, written apart
from the six, for validation, trained on with train.py's phone_g_p: a receipt or label read
at a steep angle through a tele lens, faded thermal print, HEIF or AVIF, a scanner app's
binarising-ish filter), "h" projected_slide_chat_phone.phone_capture (an eighth, written apart
from the seven, for validation: a projected slide photographed from a seat with a wide-angle
camera, sent on through a chat app and rectified by a scanner app). The clean content of page i
is the same for all.

Rows: the degraded page; the classical baselines (classical.py, settings tuned once per
generator on its first 60 pages by --tune GEN and kept in text_baselines.json; a generator
without its own settings gets b's); each model
directory run through the library with `varelo` (float, and with --quant the 8-bit
variant); each train.py checkpoint run in PyTorch (rounded to 8 bits as the library's
output; --set as given to train.py). Light-on-dark pages are inverted before Tesseract reads
them (the measure is of the image, not of Tesseract's polarity guess).

With --floor, the degraded page with a noise of one level is a row: a change that carries
no information, the floor of the invented characters and worse pages that any change of a
page brings with it. Each page and each output is then read a second time with such a noise
(its twin), and "invented on both readings" counts the characters read right on the degraded
page and on its twin and wrong on the output and on its twin: what Tesseract's own jitter
does not account for.

Invented characters (invented.py): characters read correctly on the degraded page and wrongly
on the enhanced one, over all characters (digits over all digits). "worse" counts pages whose
CER rose by more than 0.5 points over the degraded page's.
"""

import argparse
import json
import os
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "train"))
import bayer_phone  # noqa: E402
import capture  # noqa: E402
import classical  # noqa: E402
import datasets  # noqa: E402
import degrade  # noqa: E402
import document_scan_phone  # noqa: E402
import invented  # noqa: E402
import lowlight_fixed_focus_phone  # noqa: E402
import metrics  # noqa: E402
import phone_burst  # noqa: E402
import projected_slide_chat_phone  # noqa: E402
import sources  # noqa: E402
import tele_receipt_scan_phone  # noqa: E402
import text_pages  # noqa: E402
import varelo_runner  # noqa: E402

SEED = 8300
TUNE_PAGES = 60
GENERATORS = {"a": degrade.degrade_text, "b": capture.capture_text, "c": bayer_phone.phone_capture,
              "d": phone_burst.burst_capture, "e": document_scan_phone.phone_capture,
              "f": lowlight_fixed_focus_phone.phone_capture, "g": tele_receipt_scan_phone.phone_capture,
              "h": projected_slide_chat_phone.phone_capture}
FONT_PX = (11, 21)
LEVEL = (0.2, 1.0)


class ValPage:
    def __init__(self, index, font, px, level, paper, ink, clean, text):
        self.index, self.font, self.px, self.level = index, font, px, level
        self.paper, self.ink, self.clean, self.text = paper, ink, clean, text
        self.degraded = {}

    @property
    def name(self):
        return f"{self.index:03d}/{os.path.basename(self.font).rsplit('.', 1)[0]}/{self.px}px"


def val_pages(count, gens=("a", "b")):
    texts = [t for i, t in enumerate(sources.text_files("train")) if i % 20 == 0]
    fonts = sources.font_files("val")
    if not fonts:
        sys.exit("no validation fonts installed: run scripts/bootstrap --tools")
    pages, i = [], 0
    while len(pages) < count and i < 20 * count:
        rng = np.random.default_rng([SEED, i])
        font, text = fonts[i % len(fonts)], texts[(i * 7) % len(texts)]
        i += 1
        words = datasets._words(text, rng)
        if len(words) < 30:
            continue
        # render_page starts at word 0 only for texts of at most 51 words (tokens may hold spaces).
        words = " ".join(text_pages.mixed_words(words, rng, 0.3)).split()[:datasets.PAGE_WORDS]
        paper_rgb, ink_rgb = text_pages.colours(rng)
        paper, ink = int(round(text_pages._luma(paper_rgb))), int(round(text_pages._luma(ink_rgb)))
        px = int(rng.integers(*FONT_PX))
        page = degrade.render_page(datasets._FILLER + " " + " ".join(words), font, rng, size=(720, 4000),
                                   font_px=px, paper=paper, ink=ink)
        bands = datasets._ink_bands(page, paper, min(40, abs(paper - ink) // 2))
        if len(bands) < 2 or bands[-1][1] >= page.shape[0] - 1:
            continue
        top = (bands[0][1] + bands[1][0]) // 2
        clean = np.ascontiguousarray(page[top:min(page.shape[0], bands[-1][1] + px)])
        level = float(rng.uniform(*LEVEL))
        p = ValPage(i - 1, font, px, level, paper, ink, clean, " ".join(words))
        for g in gens:
            p.degraded[g] = GENERATORS[g](clean, np.random.default_rng([SEED, i - 1, ord(g)]), level=level)
        pages.append(p)
    return pages


def read(page, img):
    return metrics.ocr(255 - img if page.paper < page.ink else img)


class Runner:
    """Enhances pages: classical filters, models through the library, checkpoints in PyTorch."""

    def __init__(self, jobs):
        self.pool = ThreadPoolExecutor(jobs)
        self.local = threading.local()
        self.tools = []
        self.lock = threading.Lock()
        self.gate = threading.Semaphore(2)

    def map(self, fn, items):
        return list(self.pool.map(fn, items))

    def varelo(self, models):
        key = "v_" + models
        v = getattr(self.local, key, None)
        if v is None:
            v = varelo_runner.Varelo(models=models)
            setattr(self.local, key, v)
            with self.lock:
                self.tools.append(v)
        return v

    def luma(self, models, img, quant):
        """The library's run of a page. The engine gives a patch one second: on a loaded
        machine a run can miss it, so at most two run at once and a miss is retried."""
        with self.gate:
            for attempt in range(3):
                try:
                    return self.varelo(models).luma("text", img, quant=quant)
                except RuntimeError as e:
                    if "RC_NpuFailed" not in str(e) or attempt == 2:
                        raise

    def close(self):
        for v in self.tools:
            v.close()


def torch_enhancer(path, overrides):
    import torch  # noqa: PLC0415 (only checkpoints need PyTorch)
    import text_data  # noqa: PLC0415
    import train  # noqa: PLC0415
    import val_ocr  # noqa: PLC0415
    cfg = train.apply_overrides(dict(train.TASKS["text"]), overrides)
    net = train.make_net("text", cfg)
    net.load_state_dict(torch.load(path)["model"])
    text_data.scale_residual(net, cfg.get("residual_scale", 1.0))
    net.eval()
    lock = threading.Lock()

    def run(img):
        with lock:
            return val_ocr.enhance(net, img)
    return run


def score(pages, gen, outs, reads, base_reads, twins=None):
    """twins: (readings of the degraded pages' twins, readings of the outputs' twins), the
    same pages with a noise of one level, for the invented characters both readings agree on."""
    per, counts, stable = [], [], []
    for k, (p, out, r, br) in enumerate(zip(pages, outs, reads, base_reads)):
        c = metrics.cer(p.text, r)
        b = metrics.cer(p.text, br)
        inv = invented.invented(p.text, br, r)
        counts.append(inv)
        if twins:
            stable.append(invented.invented(p.text, br, r, twins[0][k], twins[1][k]))
        t = metrics._normalise(p.text)
        per.append(dict(page=p.name, level=p.level, cer=c, cer_degraded=b, chars=len(t),
                        digits=sum(ch.isdigit() for ch in t),
                        psnr=metrics.psnr(p.clean, out), psnr_degraded=metrics.psnr(p.clean, p.degraded[gen]),
                        invented=inv["invented"], invented_digits=inv["invented_digits"]))
        if twins:
            per[-1].update(invented_stable=stable[-1]["invented"],
                           invented_stable_digits=stable[-1]["invented_digits"])
    n = [len(metrics._normalise(p.text)) for p in pages]

    def cer_of(sel):
        idx = [k for k, p in enumerate(pages) if sel(p)]
        return sum(per[k]["cer"] * n[k] for k in idx) / max(1, sum(n[k] for k in idx))
    gains = [q["psnr"] - q["psnr_degraded"] for q in per]
    worst = max(per, key=lambda q: q["cer"] - q["cer_degraded"])
    out = dict(invented_stable=invented.combine(stable)) if twins else {}
    return dict(out, cer=cer_of(lambda p: True), cer_low=cer_of(lambda p: p.level < 0.6),
                cer_high=cer_of(lambda p: p.level >= 0.6),
                cer_light_on_dark=cer_of(lambda p: p.paper < p.ink),
                invented=invented.combine(counts),
                invented_low=invented.combine([c for c, p in zip(counts, pages) if p.level < 0.6]),
                worse=sum(1 for q in per if q["cer"] > q["cer_degraded"] + 0.005),
                worst=dict(page=worst["page"], delta=worst["cer"] - worst["cer_degraded"]),
                psnr=float(np.mean([q["psnr"] for q in per])),
                psnr_gain=float(np.mean(gains)), psnr_gain_median=float(np.median(gains)),
                psnr_gain_min=float(np.min(gains)), per_page=per)


def jitter(img, salt=0):
    """img with a Gaussian noise of one level (its own seed, from its bytes and salt): a change
    that adds nothing, the floor of what any change of a page does to Tesseract's reading. The
    floor row uses salt 1, the twins salt 0 (the floor's output is not its page's twin)."""
    rng = np.random.default_rng([int(img.astype(np.int64).sum()) % (1 << 32), salt] if salt else
                                int(img.astype(np.int64).sum()) % (1 << 32))
    return np.clip(np.rint(img + rng.normal(0.0, 1.0, img.shape)), 0, 255).astype(np.uint8)


def tune(runner, pages, gen):
    sub = pages[:TUNE_PAGES]
    n = sum(len(metrics._normalise(p.text)) for p in sub)
    best = {}
    for name, grid in classical.GRIDS.items():
        results = []
        for kw in grid:
            outs = runner.map(lambda p: classical.apply(name, p.degraded[gen], kw), sub)
            reads = runner.map(lambda t: read(*t), list(zip(sub, outs)))
            c = sum(metrics.cer(p.text, r) * len(metrics._normalise(p.text)) for p, r in zip(sub, reads)) / n
            results.append((c, kw))
            print(f"tune {gen} {name} {kw}: CER {c:.4f}", flush=True)
        c, kw = min(results, key=lambda t: t[0])
        best[name] = dict(settings=kw, cer=c, pages=len(sub))
    every = classical.tuned_all()
    every[gen] = best
    with open(classical.TUNED, "w", encoding="utf-8") as f:
        json.dump(every, f, indent=1)
        f.write("\n")
    print(f"wrote {classical.TUNED}: {best}", flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--gen", default="c,b,a")
    ap.add_argument("--pages", type=int, default=120)
    ap.add_argument("--models", action="append", default=[], help="model directory run through varelo")
    ap.add_argument("--quant", action="store_true", help="also the 8-bit variant of each --models")
    ap.add_argument("--ckpt", action="append", default=[], help="train.py checkpoint run in PyTorch")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    ap.add_argument("--no-classical", action="store_true")
    ap.add_argument("--floor", action="store_true",
                    help="also the degraded page with a noise of one level (what moves Tesseract's errors "
                         "without any information added)")
    ap.add_argument("--tune", default=None, metavar="GEN",
                    help="tune the classical baselines on generator GEN and write their settings")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--json", default=None)
    args = ap.parse_args()
    os.environ.setdefault("VARELO_NN_THREADS", "1")
    gens = args.gen.split(",")
    pages = val_pages(args.pages, tuple(sorted(set(gens) | ({args.tune} if args.tune else set()))))
    runner = Runner(args.jobs)
    try:
        if args.tune:
            tune(runner, pages, args.tune)
        variants = []
        for d in args.models:
            for q in ([False, True] if args.quant else [False]):
                variants.append((f"{d} {'8-bit' if q else 'float'}",
                                 lambda img, d=d, q=q: runner.luma(os.path.abspath(d), img, q)))
        for c in args.ckpt:
            variants.append((c, torch_enhancer(c, args.set)))
        res = {"pages": len(pages), "generators": {}}
        for g in gens:
            filters = [] if args.no_classical else [
                (f"{name} {kw}", lambda img, n=name, k=kw: classical.apply(n, img, k))
                for name, kw in (classical.tuned(g) or classical.tuned("b")).items()]
            if args.floor:
                filters.append(("noise of one level", lambda img: jitter(img, 1)))
            base_reads = runner.map(lambda p: read(p, p.degraded[g]), pages)
            twin = lambda outs: runner.map(lambda t: read(t[0], jitter(t[1])), list(zip(pages, outs)))  # noqa: E731
            base_twins = twin([p.degraded[g] for p in pages]) if args.floor else None
            deg = score(pages, g, [p.degraded[g] for p in pages], base_reads, base_reads)
            rows = {"degraded": deg}
            print(f"\ngenerator {g}: {len(pages)} pages; degraded CER {deg['cer']:.2%} "
                  f"(level < 0.6 {deg['cer_low']:.2%}, >= 0.6 {deg['cer_high']:.2%}, light on dark "
                  f"{deg['cer_light_on_dark']:.2%}), {deg['psnr']:.2f} dB", flush=True)
            for name, fn in filters + variants:
                outs = runner.map(lambda p: fn(p.degraded[g]), pages)
                reads = runner.map(lambda t: read(*t), list(zip(pages, outs)))
                s = score(pages, g, outs, reads, base_reads, (base_twins, twin(outs)) if args.floor else None)
                rows[name] = s
                inv = s["invented"]
                print(f"  {name}: CER {s['cer']:.2%} ({s['cer'] / max(1e-9, deg['cer']):.2f} x degraded; "
                      f"< 0.6 {s['cer_low']:.2%}, >= 0.6 {s['cer_high']:.2%}, light on dark {s['cer_light_on_dark']:.2%}); "
                      f"invented {inv['rate']:.2%} of {inv['chars']} chars, digits {inv['digit_rate']:.2%} of "
                      f"{inv['digits']} (level < 0.6: {s['invented_low']['rate']:.2%}, digits "
                      f"{s['invented_low']['digit_rate']:.2%}); worse pages {s['worse']} (worst {s['worst']['page']} "
                      f"{s['worst']['delta'] * 100:+.1f} points); PSNR gain {s['psnr_gain']:+.2f} dB "
                      f"(median {s['psnr_gain_median']:+.2f}, min {s['psnr_gain_min']:+.2f})", flush=True)
                if "invented_stable" in s:
                    st = s["invented_stable"]
                    print(f"    invented on both readings (page and twin): {st['rate']:.2%}, digits "
                          f"{st['digit_rate']:.2%}", flush=True)
            res["generators"][g] = rows
    finally:
        runner.close()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(res, f, indent=1)


if __name__ == "__main__":
    main()
