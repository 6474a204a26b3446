#!/usr/bin/python3
"""Writes the small fixtures of tests/models/: held-out crops, degraded as in training.

    /usr/bin/python3 tools/eval/make_fixtures.py [--out tests/models/data]

  text_clean.png, text_degraded.png          grey page crop and its phone photo
  text_page_clean.png                        a clean page (held-out face and text with
                                             numbers mixed in): top half ink 20 on paper
                                             245, bottom half ink 255 on 91 (the luma of
                                             (200, 44, 44)), for the do-no-harm test
  moire_clean.png, moire_input.png           luma of a photograph and of its screen moire
  moire_colour_clean.png,                    a colour crop and its screen photo by
  moire_colour_input.png                     screen_sampled (bands of about 14 px), one of
                                             the colour model's training generators since
                                             its fine-tuning: the test checks the bundled
                                             model works, not how far it generalises
  rgb_hr_luma.png                            luma of four held-out photographs' crops
  <mode>_lr.png                              their RGB half-size frame (quad: binned,
                                             remosaic: noisy demosaicked), with the noise
                                             level the bundled settings' ParamValue names
  rgb_clean_lr.png                           the same crops 2 x 2 box-binned, no noise: a
                                             clean frame for the RGB do-no-harm test

Seeded, so rerunning writes the same files (with the same degradations in tools/train).
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import datasets  # noqa: E402
import metrics  # noqa: E402
import varelo_runner  # noqa: E402
from datasets import degrade, sources  # noqa: E402

SEED = 7


def save(out, name, arr):
    Image.fromarray(np.clip(np.rint(arr), 0, 255).astype(np.uint8)).save(os.path.join(out, name), optimize=True)


def heldout(name):
    return dict(sources.heldout_images())[name]


def crop(img, y, x, h, w):
    return np.ascontiguousarray(img[y:y + h, x:x + w])


def clean_page(rng, width=600, band=112):
    import text_pages  # noqa: PLC0415 (beside degrade in tools/train)
    font, text = sources.font_files("heldout")[0], sources.text_files("heldout")[2]
    words = text_pages.mixed_words(datasets._words(text, rng), rng, 0.3)
    dark, _ = text_pages.render_lines(_lines(words, 60), font, rng, (width, band), 14, (245,) * 3, (20,) * 3,
                                      margin=6)
    light, _ = text_pages.render_lines(_lines(["Settings", "Cancel", "Wi-Fi", "ISO 800", "4711-B", "2026-03-14",
                                               "+49 30 1234", "Battery 87%", "timeout", "filename", "variables",
                                               "NPU", "Download"], 40), font, rng, (width, band), 15,
                                       (200, 44, 44), (255,) * 3, margin=6)
    return np.vstack([dark, light])


def _lines(words, chars):
    lines, line = [], ""
    for w in words:
        if line and len(line) + 1 + len(w) > chars:
            lines.append(line)
            line = w
        else:
            line = (line + " " + w).strip()
    return lines + [line]


def moire_colour(out):
    import screen_sampled  # noqa: PLC0415 (beside degrade in tools/train)
    rng = np.random.default_rng([SEED, 22])
    photo = crop(heldout("skimage/coffee.png"), 100, 180, 192, 192)
    inp, tgt, _ = screen_sampled.shoot(photo, rng, 1.0, pitch=1.0 / (1.0 + 1.0 / 14), roll_deg=2.0)
    for name, img in (("moire_colour_clean.png", tgt), ("moire_colour_input.png", inp)):
        Image.fromarray(img).save(os.path.join(out, name), optimize=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", default=os.path.join(varelo_runner.ROOT, "tests", "models", "data"))
    out = p.parse_args().out
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(SEED)
    font, text = sources.font_files("heldout")[1], sources.text_files("heldout")[1]
    clean = degrade.render_page(sources.read_text(text), font, rng, size=(256, 192), font_px=17, paper=240)
    save(out, "text_clean.png", clean)
    save(out, "text_degraded.png", degrade.degrade_text(clean, rng, level=0.6))

    save(out, "text_page_clean.png", clean_page(np.random.default_rng(SEED + 1)))

    photo = crop(heldout("skimage/astronaut.png"), 40, 150, 192, 192)
    save(out, "moire_clean.png", metrics.luma(photo))
    save(out, "moire_input.png", metrics.luma(degrade.make_moire(photo, rng, strength=0.8)))
    moire_colour(out)

    # Four held-out photographs side by side, so that one crop's content does not decide.
    tiles = []
    for name in ("skimage/astronaut.png", "skimage/chelsea.png", "mate/nature/Garden.jpg", "mate/nature/Wood.jpg"):
        img = heldout(name)
        h, w = img.shape[:2]
        tiles.append(crop(img, h // 2 - 96, w // 2 - 96, 192, 192))
    hr = np.vstack([np.hstack(tiles[:2]), np.hstack(tiles[2:])])
    save(out, "rgb_hr_luma.png", metrics.luma(hr))
    v = varelo_runner.Varelo()
    try:
        for mode, group, fn in (("quad", "TeleQuad", degrade.degrade_quad),
                                ("remosaic", "TeleRemosaic", degrade.degrade_remosaic)):
            params = v.setting("rgb", "ParamValue", group=group).split()
            noise = float(params[0]) * degrade.NOISE_UNIT if params else None
            save(out, f"{mode}_lr.png", fn(hr, rng, noise=noise))
    finally:
        v.close()
    h, w = hr.shape[:2]
    save(out, "rgb_clean_lr.png", hr.astype(np.float64).reshape(h // 2, 2, w // 2, 2, 3).mean(axis=(1, 3)))
    for f in sorted(os.listdir(out)):
        print(f"{f}: {os.path.getsize(os.path.join(out, f))} bytes")


if __name__ == "__main__":
    main()
