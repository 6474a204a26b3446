"""A phone's last steps on a screen photo, drawn on top of any screen generator's output:
sensor noise left by a light denoiser, sharpening of the kind phones apply (often strong,
with coring and a clamp on the halos), and a second JPEG as a messaging app writes it.

    finish(rgb uint8 HxWx3, rng) -> uint8 HxWx3

The screen generators' own ISPs sharpen by at most 0.6-0.9 and mostly without coring; a
camera that sharpens harder or cores its detail leaves a frame that is crisper than the
lens's image, which the target stays. Steps, each drawn on its own:
- noise (35 %): Gaussian of 0.5-2.5 levels per channel plus a common part of up to as much
  again (luma-correlated noise, as a chroma denoiser leaves it);
- sharpening (85 %): a difference of Gaussians of 0.6-1.8 px on BT.601 luma (or, in one case
  in four, on each channel), gain 0.2-1.3, cored by a soft threshold of 0-3 levels; in half
  the cases its overshoot is clamped to 1-6 levels beyond the 3 x 3 neighbourhood's range;
- JPEG (50 %) at quality 70-95.
"""

import cv2
import numpy as np

_LUMA = np.array([0.299, 0.587, 0.114], np.float32)


def _sharpen(img, rng):
    sigma = rng.uniform(0.6, 1.8)
    gain = rng.uniform(0.2, 1.3)
    core = rng.uniform(0.0, 3.0)
    per_channel = rng.random() < 0.25
    clamp = rng.uniform(1.0, 6.0) if rng.random() < 0.5 else None
    base = img @ _LUMA if not per_channel else img
    detail = base - cv2.GaussianBlur(base, (0, 0), sigma)
    detail = np.sign(detail) * np.maximum(np.abs(detail) - core, 0.0) * gain
    if not per_channel:
        detail = detail[..., None]
    out = img + detail
    if clamp is not None:  # halos no further than `clamp` levels outside the neighbourhood
        k = np.ones((3, 3), np.uint8)
        lo = cv2.erode(img, k, borderType=cv2.BORDER_REFLECT) - clamp
        hi = cv2.dilate(img, k, borderType=cv2.BORDER_REFLECT) + clamp
        out = np.minimum(np.maximum(out, lo), hi)
    return out


def finish(rgb, rng):
    img = rgb.astype(np.float32)
    if rng.random() < 0.35:
        s = rng.uniform(0.5, 2.5)
        common = rng.standard_normal(img.shape[:2] + (1,)).astype(np.float32) * rng.uniform(0.0, s)
        img = img + rng.standard_normal(img.shape).astype(np.float32) * s + common
    if rng.random() < 0.85:
        img = _sharpen(img, rng)
    out = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        ok, buf = cv2.imencode(".jpg", np.ascontiguousarray(out[..., ::-1]),
                               [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(70, 96))])
        out = cv2.imdecode(buf, cv2.IMREAD_COLOR)[..., ::-1]
    return np.ascontiguousarray(out)
