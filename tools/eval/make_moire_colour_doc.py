#!/usr/bin/python3
"""The README's colour before/after picture of moire removal: docs/moire_colour.png.

    /usr/bin/python3 tools/eval/make_moire_colour_doc.py [--tool VARELO] [--models DIR]

A held-out photograph (scikit-image's astronaut; shown, never trained or validated on) shot off
a screen by screen_optics (the generator no model trains on; --generator sampled for
screen_sampled, which the colour model now trains on), through
`varelo -a moire` as an NV12 frame: the screen photo on the left, the library's result on the
right (one panel per --model DIR:CHANNELS, default the bundled model and settings), all
decoded with the library's NV12 -> RGB arithmetic.
"""

import argparse
import os
import sys

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "train"))
sys.path.insert(0, HERE)
import moire_colour  # noqa: E402
import screen_optics  # noqa: E402
import screen_sampled  # noqa: E402
import sources  # noqa: E402
import varelo_runner  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tool", default=None)
    ap.add_argument("--model", action="append", default=[], metavar="DIR:CHANNELS",
                    help="model directory and its ImgChannel (default: the bundled ones)")
    ap.add_argument("--out", default=os.path.join(varelo_runner.ROOT, "docs", "moire_colour.png"))
    ap.add_argument("--generator", choices=("optics", "sampled"), default="optics")
    a = ap.parse_args()
    photo = dict(sources.heldout_images())["skimage/astronaut.png"]
    h, w = photo.shape[:2]
    side = moire_colour.SIDE
    photo = np.ascontiguousarray(photo[(h - side) // 2:(h - side) // 2 + side, (w - side) // 2:(w - side) // 2 + side])
    rng = np.random.default_rng([7, 22])
    shoot = screen_optics.photograph if a.generator == "optics" else screen_sampled.shoot
    inp, _, info = shoot(photo, rng, 1.0, pitch=1.0 / (1.0 + 1.0 / 14), roll_deg=2.0)
    nv = moire_colour.rgb_to_nv12(inp)
    models = a.model or [os.path.join(varelo_runner.ROOT, "models") + ":" +
                         (varelo_runner.Varelo().setting("moire", "ImgChannel") or "1")]
    import tempfile
    work = tempfile.mkdtemp(prefix="moire-doc-")
    panels = [moire_colour.nv12_to_rgb(nv)]
    for spec in models:
        d, ch = spec.rsplit(":", 1)
        panels.append(moire_colour.run_library(a.tool, [nv], d, int(ch), work)[0])
    # A 256 x 256 window of each (face, suit and the shuttle's screen-like background).
    panels = [p[60:316, 150:406] for p in panels]
    gap = np.full((256, 6, 3), 255, np.uint8)
    shown = np.hstack([x for p in panels for x in (p, gap)][:-1])
    cv2.imwrite(a.out, shown[..., ::-1], [cv2.IMWRITE_PNG_COMPRESSION, 9])
    print(f"wrote {a.out}: band period {info['beat']:.1f} px, layout {info['layout']}")


if __name__ == "__main__":
    main()
