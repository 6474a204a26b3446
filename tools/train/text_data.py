"""Training pairs of the text model from mixed content (train.py's text task, content "mixed").

    MixedPages(split, count, seed, font_px, wide_fonts, cfg).pair(rng, crop) -> (input, target)

A pair is, by the shares of cfg:
  - non_text_p: a crop without text (text_pages.non_text: photograph, flat fill, gradient,
    colour blocks), sometimes through the camera first; input and target are the same image,
    so the network learns to leave what is not text as it is;
  - clean_p: a page clean or nearly clean (degradation level 0 ... 0.12); half of them are
    their own input, so the network learns to do nothing when nothing is wrong;
  - else a page through a phone model at a level drawn as for the prose pages, in isp_p of
    the samples with a phone's sharpening after it, in tone_p a phone's tone curve.
The phone model of a sample is capture.capture_text in capture_p of the samples (sensor
sampling, shot noise, an ISP), phone_burst.burst_capture in burst_p (a merged burst, a
polygonal iris, another ISP), else degrade.degrade_text; the same draw for the non-text and
nearly clean samples, so that neither family is one the network may change freely.
Pages are text_pages.page layouts (prose with numbers, tables, forms, receipts, screens in
any colours, with uneven light and geometry; mono_p of them in monospace faces only), and in prose_p of the samples the plain prose
pages of train.Pages. In phone_c_p of the degraded pages (off unless set) the photo comes
from a pool of phone_c_pages training pages of 384 x 384 taken once through the third phone
model (tools/eval/bayer_phone.py; a tenth of a second a call whatever the size, too slow to
run per crop), a random crop of a pooled pair; in phone_e_p of them (off unless set) from a
pool of phone_e_pages pages through the fifth (tools/eval/document_scan_phone.py, 0.4 s a
page), drawn the same way, in phone_f_p from phone_f_pages through the sixth
(tools/eval/lowlight_fixed_focus_phone.py) and in phone_g_p from phone_g_pages through the
seventh (tools/eval/tele_receipt_scan_phone.py, 0.6 s a page). phone_K_kw are keyword
arguments of a pool's phone_capture (e's {"exact": true}: rectified without its corner error, so that the pairs
stay registered). In fade_p of the degraded pages, pooled or not, the page the camera sees
has glare or faded ink (_fade: the ink lifted towards the paper under soft patches or a
smooth field, a specular veil towards white); the target is the clean page.

scale_residual(net, alpha) scales the residual the network adds to its input by alpha (its
last convolution's weights and bias): a gentler model from the same weights.

load_init(net, spec) loads the weights of an exported float model into a network of the
same architecture; spec is a file or "REV:path" read from git (the model a run starts from
stays reproducible after the file is replaced). The exported model's half-step output
offset (export.export_task) is taken off again.
"""

import os
import subprocess

import cv2
import numpy as np
import onnx
import torch
from onnx import numpy_helper

import capture
import degrade
import phone_burst
import sources
import text_pages

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


# The pooled phone models: the pool's name -> (its module in tools/eval, the pool's rng stream).
POOLS = {"c": ("bayer_phone", 79), "e": ("document_scan_phone", 83), "f": ("lowlight_fixed_focus_phone", 89),
         "g": ("tele_receipt_scan_phone", 97)}


def _pool_page(args):
    """One pooled pair: the clean page and its photo by a pooled phone model."""
    import importlib  # noqa: PLC0415
    import sys  # noqa: PLC0415
    here = os.path.join(REPO, "tools", "eval")
    if here not in sys.path:  # once per worker, not once per page
        sys.path.insert(0, here)
    module, seen, seed, level, kw = args
    cv2.setNumThreads(1)
    return importlib.import_module(module).phone_capture(seen, np.random.default_rng(seed), level=level, **kw)


def _texts(split):
    texts = sources.text_files("train")
    return [t for i, t in enumerate(texts) if (i % 20 == 0) == (split == "val")]


def _words(texts, rng):
    while True:
        words = sources.read_text(texts[int(rng.integers(len(texts)))]).split()
        if len(words) >= 30:
            start = int(rng.integers(0, max(1, len(words) - 400)))
            return words[start:start + 400]


def _photos(split):
    out = []
    for p in sources.photo_files("val" if split == "val" else "train"):
        rgb, mask = sources.load_rgb(p)
        if mask.all() and min(rgb.shape[:2]) >= 128:
            y = 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]
            out.append(np.clip(np.rint(y), 0, 255).astype(np.uint8))
    return out


def _sharpen(img_u8, rng):
    f = img_u8.astype(np.float32)
    f = f + rng.uniform(0.2, 1.0) * (f - cv2.GaussianBlur(f, (0, 0), rng.uniform(0.7, 1.5)))
    return np.clip(np.rint(f), 0, 255).astype(np.uint8)


def _tone(img_u8, rng):
    """A phone's tone rendering of the photo (the page keeps its own): a gamma, lifted blacks
    and compressed whites."""
    f = 255.0 * (img_u8.astype(np.float32) / 255.0) ** rng.uniform(0.8, 1.25)
    lo, hi = rng.uniform(0, 25), 255.0 - rng.uniform(0, 20)
    return np.clip(np.rint(lo + (hi - lo) * f / 255.0), 0, 255).astype(np.uint8)


def _soft_patches(h, w, rng):
    """One or two soft-edged ellipses (a glare's footprint) or a smooth random field, in [0, 1]."""
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    if rng.random() < 0.6:
        m = np.zeros((h, w), np.float32)
        for _ in range(int(rng.integers(1, 3))):
            cy, cx = rng.uniform(-0.2, 1.2) * h, rng.uniform(-0.2, 1.2) * w
            ry, rx = rng.uniform(0.15, 0.6) * h, rng.uniform(0.15, 0.6) * w
            a = rng.uniform(0, np.pi)
            u = ((xx - cx) * np.cos(a) + (yy - cy) * np.sin(a)) / rx
            v = (-(xx - cx) * np.sin(a) + (yy - cy) * np.cos(a)) / ry
            d = np.sqrt(u * u + v * v)
            with np.errstate(over="ignore"):  # far outside the patch exp overflows to inf: weight 0
                m = np.maximum(m, 1.0 / (1.0 + np.exp((d - 1.0) / rng.uniform(0.05, 0.4))))
        return m
    f = cv2.GaussianBlur(rng.standard_normal((h, w)).astype(np.float32), (0, 0), rng.uniform(20, 60))
    f = (f - f.min()) / max(float(f.max() - f.min()), 1e-6)
    return np.clip(rng.uniform(0.3, 0.8) + rng.uniform(0.5, 1.5) * (f - 0.5), 0, 1)


def _fade(img_u8, rng):
    """The page as glare or faded ink leave it: the ink lifted towards its paper (the local
    median) under soft patches or a smooth field, and in half of them a specular veil towards
    white over the patches."""
    f = img_u8.astype(np.float32)
    paper = cv2.GaussianBlur(cv2.medianBlur(img_u8, 21).astype(np.float32), (0, 0), 4)
    m = _soft_patches(*img_u8.shape, rng)
    f = f + rng.uniform(0.3, 0.75) * m * (paper - f)
    if rng.random() < 0.5:
        v = rng.uniform(0.1, 0.5) * m
        f = f * (1 - v) + 255.0 * v
    return np.clip(np.rint(f), 0, 255).astype(np.uint8)


def camera(img_u8, rng, level, capture_p, burst_p=0.0):
    """img_u8 through one of the phone models of training: capture.py in capture_p of the
    samples, phone_burst.py in burst_p, else degrade.py."""
    r = rng.random() if capture_p > 0.0 or burst_p > 0.0 else 1.0
    if r < capture_p:
        return capture.capture_text(img_u8, rng, level=level)
    if r < capture_p + burst_p:
        return phone_burst.burst_capture(img_u8, rng, level=level)
    return degrade.degrade_text(img_u8, rng, level=level)


class MixedPages:
    def __init__(self, split, count, seed, font_px=(10, 22), wide_fonts=1, cfg=None, prose=None):
        import train  # noqa: PLC0415 (train imports this module)
        self.cfg = dict(cfg or {})
        rng = np.random.default_rng([seed, 77])
        texts = _texts(split)
        fonts = sources.font_files("train", wide=wide_fonts) if split != "val" else sources.font_files("val")
        # mono_p: the share of layout pages set in the monospace faces alone (codes, receipts
        # and screens in a typewriter face are where the letter shapes differ most).
        mono, mono_p = text_pages.monospace(fonts), self.cfg.get("mono_p", 0.0)
        self.pages = []
        while len(self.pages) < count:
            fs = mono if mono_p > 0.0 and mono and rng.random() < mono_p else fonts
            self.pages.append(text_pages.page(_words(texts, rng), fs, rng, size=(384, 384)))
        self.prose = prose if prose is not None else train.Pages(split, max(24, count // 3), seed, font_px,
                                                                 wide_fonts)
        self.photos = _photos(split)
        # (share, pairs) of each pooled phone model in use, in the order of POOLS.
        self.pools = [(self.cfg[f"phone_{k}_p"], self._phone_pool(k, split, seed)) for k in POOLS
                      if self.cfg.get(f"phone_{k}_p", 0.0) > 0]
        self.pools = [(p, pairs) for p, pairs in self.pools if pairs]

    def _phone_pool(self, name, split, seed):
        if split != "train":
            return []
        import multiprocessing  # noqa: PLC0415
        module, stream = POOLS[name]
        rng = np.random.default_rng([seed, stream])
        lo, hi = self.cfg.get("level", (0.0, 1.0))
        jobs, cleans, kw = [], [], dict(self.cfg.get(f"phone_{name}_kw", {}))
        fade_p = self.cfg.get("fade_p", 0.0)
        for i in range(self.cfg.get(f"phone_{name}_pages", 480)):
            level = lo + (hi - lo) * rng.random() ** (1.0 / self.cfg.get("level_pow", 1.0))
            cleans.append(self._page_crop(rng, 384))
            seen = _fade(cleans[-1], rng) if fade_p > 0.0 and rng.random() < fade_p else cleans[-1]
            jobs.append((module, seen, [seed, stream, i], level, kw))
        with multiprocessing.get_context("fork").Pool(self.cfg.get("threads", 3)) as workers:
            bad = workers.map(_pool_page, jobs, chunksize=8)
        return list(zip(cleans, bad))

    def _pooled(self, rng):
        """The pool this degraded page comes from, or None: one draw whatever the pools."""
        if not self.pools:
            return None
        r = rng.random()
        for share, pairs in self.pools:
            if r < share:
                return pairs
            r -= share
        return None

    def _pool_crop(self, pool, rng, size):
        for _ in range(8):
            clean, bad = pool[int(rng.integers(len(pool)))]
            y, x = rng.integers(0, clean.shape[0] - size + 1), rng.integers(0, clean.shape[1] - size + 1)
            c, b = clean[y:y + size, x:x + size], bad[y:y + size, x:x + size]
            if c.std() > 12:
                break
        return np.ascontiguousarray(c), np.ascontiguousarray(b)

    def _page_crop(self, rng, size):
        if rng.random() < self.cfg.get("prose_p", 0.25):
            return self.prose.crop(rng, size)
        for _ in range(8):
            p = self.pages[int(rng.integers(len(self.pages)))]
            y, x = rng.integers(0, p.shape[0] - size + 1), rng.integers(0, p.shape[1] - size + 1)
            c = p[y:y + size, x:x + size]
            if c.std() > 12:
                break
        k = int(rng.integers(0, 4))
        c = np.rot90(c, k) if rng.random() < 0.1 else c
        return np.ascontiguousarray(c)

    def pair(self, rng, crop):
        cfg = self.cfg
        cp = cfg.get("capture_p", 0.0), cfg.get("burst_p", 0.0)
        r = rng.random()
        if r < cfg.get("non_text_p", 0.2):
            img = text_pages.non_text(self.photos, rng, crop)
            if rng.random() < 0.5:
                img = camera(img, rng, rng.uniform(0.0, 1.0), *cp)
            x = img.astype(np.float32)[None] / 255.0
            return x, x.copy()
        clean = self._page_crop(rng, crop)
        if r < cfg.get("non_text_p", 0.2) + cfg.get("clean_p", 0.1):
            bad = clean if rng.random() < 0.5 else camera(clean, rng, rng.uniform(0.0, 0.12), *cp)
        else:
            lo, hi = cfg.get("level", (0.0, 1.0))
            level = lo + (hi - lo) * rng.random() ** (1.0 / cfg.get("level_pow", 1.0))
            pool = self._pooled(rng)
            if pool is not None:
                clean, bad = self._pool_crop(pool, rng, crop)
            else:
                fade_p = cfg.get("fade_p", 0.0)
                seen = _fade(clean, rng) if fade_p > 0.0 and rng.random() < fade_p else clean
                bad = camera(seen, rng, level, *cp)
            if rng.random() < cfg.get("isp_p", 0.0):
                bad = _sharpen(bad, rng)
            if rng.random() < cfg.get("tone_p", 0.0):
                bad = _tone(bad, rng)
        return bad.astype(np.float32)[None] / 255.0, clean.astype(np.float32)[None] / 255.0


def scale_residual(net, alpha):
    if alpha != 1.0:
        with torch.no_grad():
            net.tail.weight.mul_(alpha)
            net.tail.bias.mul_(alpha)
    return net


def _read_spec(spec):
    if os.path.isfile(spec):
        with open(spec, "rb") as f:
            return f.read()
    if ":" in spec:
        return subprocess.run(["git", "-C", REPO, "show", spec], check=True, capture_output=True).stdout
    raise FileNotFoundError(spec)


def load_init(net, spec, output_offset=0.5 / 255.0):
    model = onnx.load_from_string(_read_spec(spec))
    weights = {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in model.graph.initializer}
    state = net.state_dict()
    missing = [k for k in state if k not in weights]
    if missing:
        raise RuntimeError(f"{spec} has no weights for {missing}")
    for k in state:
        state[k] = weights[k].reshape(state[k].shape)
    state["tail.bias"] = state["tail.bias"] - output_offset
    net.load_state_dict(state)
    return net
