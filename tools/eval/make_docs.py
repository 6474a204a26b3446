#!/usr/bin/python3
"""Writes the README's before/after pictures under docs/, run through the library.

    /usr/bin/python3 tools/eval/make_docs.py [--out docs]

Each picture is a held-out crop, before on the left and after on the right:
  text.png           a phone photo of a held-out page | text super-resolution
  moire.png          a held-out photograph with screen moire | moire removal (luma)
  rgb_quad.png       bicubic x2 of a binned frame | RGB super-resolution, quad mode
  rgb_remosaic.png   bicubic x2 of a remosaicked frame | RGB super-resolution, remosaic mode
                     (both the mode's typical frame of tools/train/degrade_alt.py)
  sample.png         the bundled sample | text super-resolution (a crop)
  text_flat.png      a flat grey frame (128) | text super-resolution (the text model card)
  text_colour.png    flat colour fills and light text on coloured grounds, in colour (RGB
                     through the tool's NV12 frame) | text super-resolution (the text model card)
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
import degrade_alt  # noqa: E402  (tools/train, on the path through datasets)


def pair(before, after, zoom=1):
    grey = np.ndim(before) == 2 and np.ndim(after) == 2

    def prep(a):
        a = np.clip(np.rint(a), 0, 255).astype(np.uint8)
        if a.ndim == 2 and not grey:
            a = np.repeat(a[..., None], 3, axis=2)
        return np.repeat(np.repeat(a, zoom, 0), zoom, 1)
    b, a = prep(before), prep(after)
    gap = np.full(b.shape[:1] + (6,) + b.shape[2:], 255, np.uint8)
    return np.hstack([b, gap, a])


def save(out, name, img):
    path = os.path.join(out, name)
    Image.fromarray(img).save(path, optimize=True)
    print(f"{path}: {img.shape[1]}x{img.shape[0]}, {os.path.getsize(path)} bytes")


def colour_card(size=(480, 464)):
    """Colour fills, a grey field and light or dark text on coloured grounds, RGB."""
    from PIL import ImageDraw, ImageFont  # noqa: PLC0415
    img = Image.new("RGB", size, (128, 128, 128))
    d = ImageDraw.Draw(img)
    font = ImageFont.truetype(sources.font_files("heldout")[1], 18)
    blocks = [((200, 44, 44), (255, 255, 255), "Settings"), ((44, 44, 200), (255, 255, 255), "Wi-Fi 4711-B"),
              ((230, 200, 40), (20, 20, 20), "ISO 800"), ((20, 140, 150), (255, 255, 255), "2026-03-14"),
              ((44, 200, 44), None, None), ((240, 120, 20), None, None)]
    for k, (fill, ink, text) in enumerate(blocks):
        x, y = 20 + (k % 2) * 150, 20 + (k // 2) * 54
        d.rectangle((x, y, x + 140, y + 44), fill=fill)
        if text:
            d.text((x + 10, y + 12), text, font=font, fill=ink)
    return np.asarray(img)


def text_harm(v, out):
    """The text model on what is not dark text on light paper: before | after."""
    grey = np.full((464, 480), 128, np.uint8)
    save(out, "text_flat.png", pair(grey[:120, :200], v.luma("text", grey)[:120, :200], 1))
    src, dst = os.path.join(v.work, "colour.png"), os.path.join(v.work, "colour_text.png")
    Image.fromarray(colour_card()).save(src)
    v.run_tool(["-a", "text", "--config", v.settings_dir(), src, "-o", dst])
    after = np.asarray(Image.open(dst).convert("RGB"))
    save(out, "text_colour.png", pair(colour_card()[10:190, 10:320], after[10:190, 10:320]))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", default=os.path.join(varelo_runner.ROOT, "docs"))
    p.add_argument("--text-harm", action="store_true", help="only text_flat.png and text_colour.png")
    a = p.parse_args()
    out = a.out
    os.makedirs(out, exist_ok=True)
    v = varelo_runner.Varelo()
    if a.text_harm:
        try:
            text_harm(v, out)
        finally:
            v.close()
        return
    held = dict(sources.heldout_images())
    try:
        page = datasets.dense_page((640, 480), seed=11)
        enh = v.luma("text", page.degraded)
        save(out, "text.png", pair(page.degraded[100:280, 40:340], enh[100:280, 40:340], 1))

        rng = np.random.default_rng(5)
        photo = held["skimage/coffee.png"][60:340, 120:440]
        moire = np.clip(np.rint(metrics.luma(degrade.make_moire(photo, rng, strength=0.8))), 0, 255).astype(np.uint8)
        save(out, "moire.png", pair(moire, v.luma("moire", moire)))

        hr = held["skimage/chelsea.png"]
        for mode in ("quad", "remosaic"):
            # The mode's typical frame of the validation generator, at the settings' ParamValue.
            lr = degrade_alt.render(hr, degrade_alt.centre(mode), 9)
            up = v.rgb(mode, lr.astype(np.float32) / 255.0) * 255.0
            bic = datasets.bicubic2x(lr)
            save(out, f"rgb_{mode}.png", pair(bic[70:250, 150:390], up[70:250, 150:390]))

        # The sample as the user runs it: the PNG through the tool, NV12 and colour included.
        src = os.path.join(varelo_runner.ROOT, "samples", "document.png")
        dst = os.path.join(v.work, "sample_text.png")
        v.run_tool(["-a", "text", "--config", v.settings_dir(), src, "-o", dst])
        before = np.asarray(Image.open(src).convert("RGB"))
        after = np.asarray(Image.open(dst).convert("RGB"))
        save(out, "sample.png", pair(before[56:236, 16:316], after[56:236, 16:316]))
        text_harm(v, out)
    finally:
        v.close()


if __name__ == "__main__":
    main()
