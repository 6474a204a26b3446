#!/usr/bin/python3
"""Writes the small fixtures of tests/models/: held-out crops, degraded as in training.

    /usr/bin/python3 tools/eval/make_fixtures.py [--out tests/models/data]

  text_clean.png, text_degraded.png          grey page crop and its phone photo
  moire_clean.png, moire_input.png           luma of a photograph and of its screen moire
  <mode>_lr.png                              RGB half-size frame (quad: binned, remosaic:
                                             noisy demosaicked), with the noise level the
                                             bundled settings' ParamValue names
  rgb_hr_luma.png, <mode>_bicubic_luma.png   luma of the full-size crop and of bicubic x2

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


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", default=os.path.join(varelo_runner.ROOT, "tests", "models", "data"))
    out = p.parse_args().out
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(SEED)

    page = datasets.dense_page((256, 192), seed=SEED)
    save(out, "text_clean.png", page.clean)
    save(out, "text_degraded.png", page.degraded)

    photo = crop(heldout("skimage/astronaut.png"), 40, 150, 192, 192)
    save(out, "moire_clean.png", metrics.luma(photo))
    save(out, "moire_input.png", metrics.luma(degrade.make_moire(photo, rng, strength=0.8)))

    v = varelo_runner.Varelo()
    try:
        for mode, group, fn in (("quad", "TeleQuad", degrade.degrade_quad),
                                ("remosaic", "TeleRemosaic", degrade.degrade_remosaic)):
            params = v.setting("rgb", "ParamValue", group=group).split()
            noise = float(params[0]) * degrade.NOISE_UNIT if params else None
            hr = crop(heldout("skimage/chelsea.png"), 60, 140, 192, 192)
            lr = fn(hr, rng, noise=noise)
            save(out, f"{mode}_lr.png", lr)
            save(out, "rgb_hr_luma.png", metrics.luma(hr))
            save(out, f"{mode}_bicubic_luma.png", metrics.luma(datasets.bicubic2x(lr)))
    finally:
        v.close()
    for f in sorted(os.listdir(out)):
        print(f"{f}: {os.path.getsize(os.path.join(out, f))} bytes")


if __name__ == "__main__":
    main()
