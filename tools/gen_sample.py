#!/usr/bin/python3
"""Writes samples/document.png, the bundled sample that `varelo` processes by default.

A 640 x 480 phone photo of a printed page: a coloured title bar, paragraphs of small text on
tinted paper under a soft light gradient, and a colour chart (chroma, to check that NV12/NV21
round trips keep colour). The page is then degraded the way the text model is trained for:
defocus, a lower capture resolution, sensor noise and JPEG (tools/train/degrade.py), so that
text super-resolution visibly sharpens it. Width and height are even, as 4:2:0 frames need.

Rerun from the repository root with Debian's interpreter (`scripts/bootstrap --tools`
installs python3-pil, python3-numpy, python3-opencv and fonts-dejavu-core):

    /usr/bin/python3 tools/gen_sample.py              # writes samples/document.png
    /usr/bin/python3 tools/gen_sample.py --out FILE   # writes elsewhere

Everything is seeded, so the output is the same on every machine with the same packages.
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "train"))
import degrade  # noqa: E402

WIDTH, HEIGHT = 640, 480
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SEED = 20240611
LEVEL = 0.6  # severity of the phone's degradations, 0..1

TEXT = (
    "A camera host process loads the library, hands it camera frames and gets them back "
    "enhanced by a neural network. The frame is cut into overlapping patches, every patch "
    "runs through the network on the NPU, and the results are cross-faded back into the "
    "output frame, so that no seam shows where two patches meet. Text super-resolution "
    "restores small print photographed from a distance: the blur of a lens that is not "
    "quite in focus, the shake of a hand, the low resolution of the sensor, its noise and "
    "the blocks of the phone's JPEG. Pre-processing, network runs and post-processing "
    "overlap on three threads, and every buffer the library needs comes from the camera "
    "host's own allocator, so the frames never have to be copied on their way to the GPU. "
    "The settings of each algorithm are read from one XML file, its models from the "
    "read-only configuration partition, and its debug switches from system properties."
)


def wrap(draw, text, font, width):
    lines, line = [], ""
    for word in text.split():
        cand = f"{line} {word}" if line else word
        if draw.textlength(cand, font=font) <= width or not line:
            line = cand
        else:
            lines.append(line)
            line = word
    return lines + [line]


def page():
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    light = 0.90 + 0.08 * (1.0 - (xx / WIDTH) * 0.6 - (yy / HEIGHT) * 0.4)
    paper = np.stack([light * 246, light * 242, light * 230], axis=-1)
    img = Image.fromarray(np.clip(paper + 0.5, 0, 255).astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(img)

    draw.rectangle((16, 10, WIDTH - 16, 50), fill=(38, 70, 128))
    draw.text((28, 19), "VARELO SAMPLE PAGE - text super-resolution", fill=(250, 250, 250),
              font=ImageFont.truetype(FONT_BOLD, 17))

    font = ImageFont.truetype(FONT, 13)
    y = 64
    for line in wrap(draw, TEXT, font, WIDTH - 48):
        draw.text((24, y), line, fill=(34, 36, 48), font=font)
        y += 18
    y += 8
    small = ImageFont.truetype(FONT, 11)
    for line in wrap(draw, TEXT[:420], small, WIDTH - 260):
        draw.text((236, y), line, fill=(34, 36, 48), font=small)
        y += 15

    chart = [(200, 40, 40), (40, 160, 60), (40, 70, 200), (230, 200, 40), (200, 60, 180), (40, 190, 200)]
    for i, c in enumerate(chart):
        x = 24 + (i % 3) * 64
        top = 352 + (i // 3) * 60
        draw.rectangle((x, top, x + 54, top + 52), fill=c)
    return np.asarray(img)


def photograph(rgb):
    # The same degradation for every channel: one seed each, so blur, scale and noise agree.
    return np.stack([degrade.degrade_text(np.ascontiguousarray(rgb[..., c]), np.random.default_rng(SEED), LEVEL)
                     for c in range(3)], axis=-1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "samples", "document.png"))
    args = parser.parse_args()
    img = Image.fromarray(photograph(page()), "RGB")
    os.makedirs(os.path.dirname(args.out) or ".", exist_ok=True)
    img.save(args.out, optimize=True)
    print(f"wrote {args.out} ({WIDTH}x{HEIGHT}, {os.path.getsize(args.out)} bytes)")


if __name__ == "__main__":
    main()
