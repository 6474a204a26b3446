#!/usr/bin/python3
"""Writes samples/document.png, the bundled sample that `varelo` processes by default.

A 640 x 480 photograph-like page: off-white paper with a soft light gradient, a coloured
title bar, a few paragraphs of small, slightly blurred text (what text super-resolution is
for), a fine line grating (moire-prone detail) and a colour chart (chroma to check that
NV12/NV21 round trips keep colour). Width and height are even, as 4:2:0 frames need.

Rerun from the repository root with Debian's interpreter (python3-pil, python3-numpy):

    /usr/bin/python3 tools/gen_sample.py              # writes samples/document.png
    /usr/bin/python3 tools/gen_sample.py --out FILE   # writes elsewhere

Only Pillow's built-in bitmap font is used and the word choice is seeded, so the output is the
same on every machine with the same Pillow.
"""

import argparse
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 640, 480

WORDS = (
    "camera frame luma chroma patch tile border network output model stride pixel "
    "plane buffer queue thread sample enhance detail shadow text page line word"
).split()


def paragraph(rng, lines, words_per_line):
    out = []
    for _ in range(lines):
        n = int(rng.integers(words_per_line - 3, words_per_line + 1))
        out.append(" ".join(WORDS[int(i)] for i in rng.integers(0, len(WORDS), n)))
    return out


def render_text_layer(rng):
    # Text is drawn at half size and enlarged, so strokes come out soft like a distant shot.
    small = Image.new("L", (WIDTH // 2, HEIGHT // 2), 0)
    draw = ImageDraw.Draw(small)
    font = ImageFont.load_default()
    y = 36
    for block in range(3):
        for line in paragraph(rng, 3, 7):
            draw.text((14, y), line, fill=255, font=font)
            y += 12
        y += 8
    big = small.resize((WIDTH, HEIGHT), Image.BILINEAR)
    return big.filter(ImageFilter.GaussianBlur(0.8))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--out", default=os.path.join(root, "samples", "document.png"))
    args = parser.parse_args()

    rng = np.random.default_rng(20240611)
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    light = 0.90 + 0.08 * (1.0 - (xx / WIDTH) * 0.6 - (yy / HEIGHT) * 0.4)
    paper = np.stack([light * 246, light * 242, light * 232], axis=-1)

    # Title bar.
    paper[8:56, 16:WIDTH - 16] = (38, 70, 128)

    # Ink: dark blue-grey where the text layer is bright.
    ink = np.asarray(render_text_layer(rng), dtype=np.float32)[..., None] / 255.0
    paper = paper * (1.0 - ink) + np.array([30, 32, 44], np.float32) * ink

    # Fine grating in the lower right: period 3 px, a classic source of moire.
    gx0, gy0, gx1, gy1 = 400, 352, 624, 464
    grating = 0.5 + 0.5 * np.sin((xx[gy0:gy1, gx0:gx1] + 0.35 * yy[gy0:gy1, gx0:gx1]) * 2.1)
    paper[gy0:gy1, gx0:gx1] = (40 + 180 * grating)[..., None]

    # Colour chart in the lower left.
    chart = [(200, 40, 40), (40, 160, 60), (40, 70, 200), (230, 200, 40), (200, 60, 180), (40, 190, 200)]
    for i, c in enumerate(chart):
        x = 16 + (i % 3) * 60
        y = 352 + (i // 3) * 58
        paper[y:y + 52, x:x + 52] = c

    img = Image.fromarray(np.clip(paper + 0.5, 0, 255).astype(np.uint8), "RGB")

    # Title text in white over the bar.
    draw = ImageDraw.Draw(img)
    draw.text((28, 26), "VARELO SAMPLE PAGE - text super-resolution", fill=(250, 250, 250),
              font=ImageFont.load_default())

    os.makedirs(os.path.dirname(args.out) or ".", exist_ok=True)
    img.save(args.out, optimize=True)
    print(f"wrote {args.out} ({WIDTH}x{HEIGHT}, {os.path.getsize(args.out)} bytes)")


if __name__ == "__main__":
    main()
