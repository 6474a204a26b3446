"""The held-out evaluation sets, built from tools/train's sources and degradations.

Pages are rendered from the held-out licence texts in the held-out fonts; photographs are
scikit-image's data and mate-backgrounds. Nothing here is seen in training or validation.
Everything is seeded, so every run measures the same images.
"""

import os
import sys
from dataclasses import dataclass

import cv2
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "train"))
import bayer_phone  # noqa: E402
import capture  # noqa: E402
import degrade  # noqa: E402
import sources  # noqa: E402

SEED = 20261223
# The first token of every page: wider than the page, so it fills the first line alone. That
# line may be cut at the top of the page; it is cropped off and the words after it are known.
_FILLER = "x" * 200
PAGE_WORDS = 48  # render_page starts at word 0 when a text has at most 51 words


@dataclass
class Page:
    name: str
    clean: np.ndarray     # uint8 grey page
    degraded: np.ndarray  # uint8, the phone's photo of it
    text: str             # the words on the page


@dataclass
class Photo:
    name: str
    clean: np.ndarray     # uint8 RGB (the target)
    degraded: np.ndarray  # uint8 RGB: moire input, or the half-size frame for 2x


def _ink_bands(page, paper, thresh=40):
    """Row bands holding ink: samples more than thresh levels off the paper (either way)."""
    ink = (np.abs(page.astype(np.int16) - int(paper)) > thresh).any(axis=1)
    bands, start = [], None
    for y, v in enumerate(ink):
        if v and start is None:
            start = y
        elif not v and start is not None:
            bands.append((start, y))
            start = None
    if start is not None:
        bands.append((start, len(ink)))
    return bands


def _words(path, rng):
    words = sources.read_text(path).split()
    # Keep to ordinary prose: tokens of letters and common punctuation.
    words = [w for w in words if w.isascii() and any(c.isalpha() for c in w) and len(w) < 20]
    start = int(rng.integers(0, max(1, len(words) - PAGE_WORDS)))
    return words[start:start + PAGE_WORDS]


# Small print photographed from a distance: the text a phone struggles with. At larger sizes
# or milder degradations Tesseract reads the degraded page without errors already.
FONT_PX = (13, 21)
LEVEL = (0.3, 1.0)


# The phone models a page can be degraded by: "a" (tools/train/degrade.py) and "b", written
# apart from it (tools/train/capture.py), the two the text model trains on; "c" a third
# written apart from both (bayer_phone.py) that no model trains on.
TEXT_GENERATORS = {"a": degrade.degrade_text, "b": capture.capture_text, "c": bayer_phone.phone_capture}


def text_pages(count=None, size=(720, None), seed=SEED, per_pair=2, generator="a"):
    """Held-out pages: `per_pair` pages of each held-out font with each held-out text.
    `size` is (W, H); H None crops the page to its text. `generator` names the phone
    model (TEXT_GENERATORS); the clean pages and levels are the same for every one."""
    fonts, texts = sources.font_files("heldout"), sources.text_files("heldout")
    pairs = [(f, t) for t in texts for f in fonts for _ in range(per_pair)]
    pages = []
    for i, (font, text) in enumerate(pairs):
        if count is not None and len(pages) >= count:
            break
        rng = np.random.default_rng(seed + i)
        words = _words(text, rng)
        if len(words) < 10:
            continue
        font_px = int(rng.integers(*FONT_PX))
        paper = 255 if i % 2 == 0 else int(rng.integers(200, 245))
        w, h = size[0], size[1] or 4000
        page = degrade.render_page(_FILLER + " " + " ".join(words), font, rng, size=(w, h),
                                   font_px=font_px, paper=paper)
        bands = _ink_bands(page, paper)
        if len(bands) < 2:
            continue
        top = (bands[0][1] + bands[1][0]) // 2
        bottom = min(page.shape[0], bands[-1][1] + font_px) if size[1] is None else page.shape[0]
        if size[1] is None and bands[-1][1] >= page.shape[0] - 1:
            continue  # the text did not fit
        clean = np.ascontiguousarray(page[top:bottom])
        level = float(rng.uniform(*LEVEL))
        if generator == "a":
            degraded = degrade.degrade_text(clean, rng, level=level)
        else:
            degraded = TEXT_GENERATORS[generator](clean, np.random.default_rng([seed, i, ord(generator)]), level=level)
        name = f"{os.path.basename(font).rsplit('.', 1)[0]}/{os.path.basename(text)}/{i % per_pair}"
        pages.append(Page(name, clean, degraded, " ".join(words)))
    return pages


def dense_page(size, seed=SEED):
    """One page of size (W, H) filled with a held-out text in a held-out font."""
    rng = np.random.default_rng(seed)
    font, text = sources.font_files("heldout")[0], sources.text_files("heldout")[0]
    clean = degrade.render_page(sources.read_text(text), font, rng, size=size, font_px=16, paper=235)
    return Page("dense/" + os.path.basename(text), clean, degrade.degrade_text(clean, rng, level=0.7), "")


def _centre_crop(img, side):
    h, w = img.shape[:2]
    ch, cw = min(h, side), min(w, side)
    ch, cw = ch - ch % 2, cw - cw % 2
    y0, x0 = (h - ch) // 2, (w - cw) // 2
    return np.ascontiguousarray(img[y0:y0 + ch, x0:x0 + cw])


def _heldout(count):
    images = sources.heldout_images()
    return images[:count] if count else images


def moire_images(crop=640, count=None, seed=SEED):
    out = []
    for i, (name, rgb) in enumerate(_heldout(count)):
        rng = np.random.default_rng(seed + 1000 + i)
        clean = _centre_crop(rgb, crop)
        out.append(Photo(name, clean, degrade.make_moire(clean, rng)))
    return out


def rgb_images(mode, crop=912, count=None, seed=SEED, largest=False):
    """HR crops and their half-size frames of `mode` ('quad' or 'remosaic')."""
    fn = degrade.degrade_quad if mode == "quad" else degrade.degrade_remosaic
    images = _heldout(None if largest else count)
    if largest:
        images = sorted(images, key=lambda t: -t[1].shape[0] * t[1].shape[1])[:count]
    out = []
    for i, (name, rgb) in enumerate(images):
        rng = np.random.default_rng(seed + (2000 if mode == "quad" else 3000) + i)
        hr = _centre_crop(rgb, crop)
        hr = hr[: hr.shape[0] - hr.shape[0] % 2, : hr.shape[1] - hr.shape[1] % 2]
        out.append(Photo(name, hr, fn(hr, rng)))
    return out


def bicubic2x(lr):
    return cv2.resize(lr, (lr.shape[1] * 2, lr.shape[0] * 2), interpolation=cv2.INTER_CUBIC)
