"""A second, independent model of a phone photographing a page (the text model trains on it
beside degrade.py; tools/eval/bayer_phone.py is the one it never sees).

Written apart from degrade.degrade_text, in other terms: the page is light in linear units
that a small sensor samples at 0.4 ... 0.8 of the page's resolution, with shot and read
noise in electrons, then a phone ISP (denoising, tone curve, sharpening with halos) and an
upscale back to the page size by bilinear or bicubic interpolation, with JPEG before or
after the upscale. A model trained on degrade.py alone and measured here meets blur shapes,
sampling and processing it has not learnt.

Stable API (numpy in, numpy out; rng is a numpy.random.Generator):

    capture_text(page_u8, rng, level=None) -> uint8, same size as page_u8 (grey).
        level in [0, 1] sets the severity (None: drawn uniformly); every other choice is
        drawn from rng.
"""

import cv2
import numpy as np


def _to_linear(v):
    return (np.clip(v, 0, 255) / 255.0) ** 2.2


def _to_display(lin):
    return 255.0 * np.clip(lin, 0, 1) ** (1 / 2.2)


def _psf(rng, level):
    """The lens and the hand: an elliptic Gaussian (astigmatism), a defocus ring or a
    curved shake path, normalised to sum 1."""
    k = rng.random()
    r = 0.3 + level * rng.uniform(0.5, 1.6)
    n = int(2 * np.ceil(3 * r + 2) + 1)
    yy, xx = (np.mgrid[:n, :n] - n // 2).astype(np.float32)
    if k < 0.4:
        a = rng.uniform(0, np.pi)
        sx, sy = r, r * rng.uniform(0.5, 1.0)
        u = np.cos(a) * xx + np.sin(a) * yy
        v = -np.sin(a) * xx + np.cos(a) * yy
        psf = np.exp(-0.5 * ((u / sx) ** 2 + (v / sy) ** 2))
    elif k < 0.75:
        # Defocus: a disk brighter at its rim (spherical aberration), slightly smoothed.
        d = np.sqrt(xx * xx + yy * yy)
        rad = 0.6 + r
        psf = np.clip(rad + 0.5 - d, 0, 1) * (0.6 + 0.4 * np.clip(d / rad, 0, 1))
        psf = cv2.GaussianBlur(psf, (0, 0), 0.5)
    else:
        # Hand shake: a random walk whose length grows with the level.
        psf = np.zeros((n, n), np.float32)
        p = np.array([n // 2, n // 2], np.float64)
        step = rng.normal(0, 1, 2)
        for _ in range(int(6 + 30 * level)):
            step = 0.8 * step + 0.4 * rng.normal(0, 1, 2)
            p = np.clip(p + 0.25 * step, 0, n - 1)
            psf[int(round(p[1])), int(round(p[0]))] += 1
        psf = cv2.GaussianBlur(psf, (0, 0), 0.4 + 0.3 * r)
        # Centred on its centroid: the shake blurs the page, the evaluation keeps it registered.
        c = n // 2
        cy, cx = (np.array([(yy + c) * psf, (xx + c) * psf]).reshape(2, -1).sum(1)) / psf.sum()
        psf = cv2.warpAffine(psf, np.float32([[1, 0, c - cx], [0, 1, c - cy]]), (n, n), flags=cv2.INTER_LINEAR)
    return (psf / psf.sum()).astype(np.float32)


def capture_text(page_u8, rng, level=None):
    level = float(rng.uniform(0.0, 1.0) if level is None else level)
    h, w = page_u8.shape
    lin = _to_linear(page_u8.astype(np.float32))
    # Exposure and flare: a veil of scattered light lifts the blacks.
    lin = lin * rng.uniform(0.85, 1.0) + level * rng.uniform(0.0, 0.015)
    lin = cv2.filter2D(lin, -1, _psf(rng, level), borderType=cv2.BORDER_REPLICATE)
    # Sensor sampling: a capture scale of 0.8 (mild) down to 0.4 (severe), at a random
    # sampling phase. Pixel centres are aligned (x_low + 0.5 = s (x + 0.5)), and the upscale at
    # the end inverts the same map, so the photo stays registered with the page.
    scale = 0.8 - 0.4 * level * rng.uniform(0.5, 1.0)
    sw, sh = max(8, int(round(w * scale))), max(8, int(round(h * scale)))
    sx, sy = sw / w, sh / h
    px, py = rng.uniform(-0.5, 0.5, 2)
    m = np.float32([[sx, 0, 0.5 * sx - 0.5 + px], [0, sy, 0.5 * sy - 0.5 + py]])
    low = cv2.warpAffine(cv2.GaussianBlur(lin, (0, 0), 0.45 / scale), m, (sw, sh), flags=cv2.INTER_LINEAR,
                         borderMode=cv2.BORDER_REPLICATE)
    # Shot noise (Poisson in electrons at full well) and read noise.
    full_well = rng.uniform(800, 6000) / (0.3 + level)
    e = rng.poisson(np.clip(low, 0, None) * full_well).astype(np.float32)
    e += rng.normal(0, rng.uniform(1, 4) * (0.5 + level), e.shape).astype(np.float32)
    low = e / full_well
    # ISP: a tone curve, a light denoiser, sharpening that leaves halos.
    disp = _to_display(low)
    if rng.random() < 0.5:
        disp = _s_curve(disp, rng.uniform(2.0, 6.0))
    disp = np.clip(disp, 0, 255).astype(np.float32)
    if rng.random() < 0.6:
        disp = cv2.bilateralFilter(disp, 5, rng.uniform(6, 20), 2.0)
    amount = rng.uniform(0.2, 1.2)
    disp = disp + amount * (disp - cv2.GaussianBlur(disp, (0, 0), rng.uniform(0.8, 1.8)))
    disp = np.clip(np.rint(disp), 0, 255).astype(np.uint8)
    q = int(rng.integers(int(90 - 45 * level), 96))
    jpeg_first = rng.random() < 0.5
    if jpeg_first:
        disp = _jpeg(disp, q)
    interp = cv2.INTER_CUBIC if rng.random() < 0.5 else cv2.INTER_LINEAR
    up = cv2.warpAffine(disp, cv2.invertAffineTransform(m), (w, h), flags=interp, borderMode=cv2.BORDER_REPLICATE)
    if not jpeg_first:
        up = _jpeg(up, q)
    return up


def _s_curve(d, k):
    """A phone's contrast curve: a logistic S through mid grey, ends kept at 0 and 255."""
    def sig(t):
        return 1.0 / (1.0 + np.exp(-t))
    lo, hi = sig(-k / 2), sig(k / 2)
    return 255.0 * (sig(k * (d / 255.0 - 0.5)) - lo) / (hi - lo)


def _jpeg(img, q):
    ok, buf = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, int(q)])
    return cv2.imdecode(buf, cv2.IMREAD_GRAYSCALE)
