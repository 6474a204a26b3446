#!/usr/bin/python3
"""Tesseract's character error rate on validation pages: the measure to choose text models by.

    /usr/bin/python3 tools/train/val_ocr.py CKPT [CKPT...] [--set KEY=VALUE ...] [--pages N]
        [--threads N] [--fonts val|train] [--json FILE]

Pages as the held-out evaluation builds them (tools/eval/datasets.py: 720 px wide, small
print of 13 ... 20 px, degradation level 0.3 ... 1.0), but from the validation texts of
train.py's Pages split, so the held-out pages stay unseen by every choice. The faces are the
validation fonts (sources.VAL_FONTS: families that neither training nor the evaluation uses),
or with --fonts train the training fonts. 180 pages by default: two sets of 60 ranked the same
runs in opposite orders. Each CKPT (train.py's ckpt.pt; --set as given to train.py) runs in
PyTorch over the whole page, its output rounded to 8 bits as the library does. Prints the
CER of the degraded and of each enhanced page set, overall and by degradation level, and the
luma PSNR gain.
"""

import argparse
import json
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "eval"))
import datasets  # noqa: E402
import degrade  # noqa: E402
import metrics  # noqa: E402
import sources  # noqa: E402
import train  # noqa: E402

SEED = 7100


def val_pages(count, font_split="val"):
    """Validation pages: (level, clean, degraded, words), seeded."""
    texts = [t for i, t in enumerate(sources.text_files("train")) if i % 20 == 0]
    fonts = sources.font_files(font_split)
    if not fonts:
        sys.exit(f"no {font_split} fonts installed: run scripts/bootstrap --tools")
    pages, i = [], 0
    while len(pages) < count and i < 20 * count:
        rng = np.random.default_rng(SEED + i)
        text, font = texts[i % len(texts)], fonts[(i * 7) % len(fonts)]
        i += 1
        words = datasets._words(text, rng)
        if len(words) < 30:
            continue
        font_px = int(rng.integers(*datasets.FONT_PX))
        paper = 255 if i % 2 == 0 else int(rng.integers(200, 245))
        page = degrade.render_page(datasets._FILLER + " " + " ".join(words), font, rng, size=(720, 4000),
                                   font_px=font_px, paper=paper)
        bands = datasets._ink_bands(page, paper)
        if len(bands) < 2 or bands[-1][1] >= page.shape[0] - 1:
            continue
        top = (bands[0][1] + bands[1][0]) // 2
        clean = np.ascontiguousarray(page[top:min(page.shape[0], bands[-1][1] + font_px)])
        level = float(rng.uniform(*datasets.LEVEL))
        pages.append((level, clean, degrade.degrade_text(clean, rng, level=level), " ".join(words)))
    return pages


def enhance(net, img):
    h, w = img.shape
    ph, pw = (-h) % 8, (-w) % 8
    x = np.pad(img.astype(np.float32) / 255.0, ((0, ph), (0, pw)), mode="reflect")
    with torch.no_grad():
        out = net(torch.from_numpy(x)[None, None]).numpy()[0, 0, :h, :w]
    return np.clip(np.floor(out * 255.0 + 0.5), 0, 255).astype(np.uint8)


def cer_stats(pages, reads):
    out, groups = {}, {"all": lambda lv: True, "level<0.8": lambda lv: lv < 0.8, "level>=0.8": lambda lv: lv >= 0.8}
    for name, sel in groups.items():
        edits = chars = 0
        for (lv, _, _, truth), read in zip(pages, reads):
            if sel(lv):
                n = len(metrics._normalise(truth))
                edits += metrics.cer(truth, read) * n
                chars += n
        out[name] = edits / max(1, chars)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("ckpts", nargs="*")
    ap.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                    help="override a text setting (VALUE as JSON), as for train.py")
    ap.add_argument("--pages", type=int, default=180)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--fonts", choices=("val", "train"), default="val")
    ap.add_argument("--json", default=None)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    cfg = train.apply_overrides(dict(train.TASKS["text"]), args.set)
    pages = val_pages(args.pages, args.fonts)
    pool = ThreadPoolExecutor(args.threads)
    base = list(pool.map(metrics.ocr, [p[2] for p in pages]))
    res = {"pages": len(pages), "degraded": cer_stats(pages, base),
           "psnr_degraded": float(np.mean([metrics.psnr(p[1], p[2]) for p in pages]))}
    print(f"{len(pages)} pages; degraded: CER {res['degraded']['all']:.2%} "
          f"(level < 0.8 {res['degraded']['level<0.8']:.2%}, >= 0.8 {res['degraded']['level>=0.8']:.2%}), "
          f"{res['psnr_degraded']:.2f} dB", flush=True)
    for path in args.ckpts:
        net = train.make_net("text", cfg)
        net.load_state_dict(torch.load(path)["model"])
        net.eval()
        outs = [enhance(net, p[2]) for p in pages]
        reads = list(pool.map(metrics.ocr, outs))
        st = cer_stats(pages, reads)
        gain = float(np.mean([metrics.psnr(p[1], o) for p, o in zip(pages, outs)])) - res["psnr_degraded"]
        res[path] = dict(cer=st, psnr_gain=gain)
        print(f"{path}: CER {st['all']:.2%} (level < 0.8 {st['level<0.8']:.2%}, >= 0.8 {st['level>=0.8']:.2%}), "
              f"PSNR gain {gain:+.2f} dB", flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(res, f, indent=1)


if __name__ == "__main__":
    main()
