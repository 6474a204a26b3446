"""Image and OCR quality measures: PSNR and SSIM on luma, Tesseract's character error rate."""

import os
import re
import subprocess
import tempfile

import numpy as np
from PIL import Image
from skimage.metrics import structural_similarity


def luma(img):
    """BT.601 luma in 8-bit units (float). Takes a plane (uint8 or float 0..255) or RGB
    float in [0, 1] (H x W x 3)."""
    a = np.asarray(img)
    if a.ndim == 2:
        return a.astype(np.float64)
    a = a.astype(np.float64)
    if a.max() <= 1.0 + 1e-6:
        a = a * 255.0
    return 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]


def crop_border(y, border):
    return y[border:-border, border:-border] if border else y


def psnr(ref, test, border=0):
    """PSNR in dB of two luma planes in 8-bit units, `border` pixels dropped on every side."""
    r = crop_border(np.asarray(ref, np.float64), border)
    t = crop_border(np.clip(np.asarray(test, np.float64), 0, 255), border)
    mse = np.mean((r - t) ** 2)
    return float("inf") if mse == 0 else float(10.0 * np.log10(255.0 ** 2 / mse))


def ssim(ref, test, border=0):
    r = crop_border(np.asarray(ref, np.float64), border)
    t = crop_border(np.clip(np.asarray(test, np.float64), 0, 255), border)
    return float(structural_similarity(r, t, data_range=255.0))


def _normalise(text):
    # Line breaks and runs of spaces are layout, not characters read.
    return re.sub(r"\s+", " ", text).strip()


def edit_distance(a, b):
    """Levenshtein distance, one numpy row at a time."""
    if len(a) < len(b):
        a, b = b, a
    if not b:
        return len(a)
    bv = np.frombuffer(b.encode("utf-32-le"), dtype=np.uint32)
    prev = np.arange(len(b) + 1, dtype=np.int32)
    for i, ch in enumerate(a, 1):
        sub = prev[:-1] + (bv != ord(ch))
        cur = np.empty_like(prev)
        cur[0] = i
        # Deletion and substitution are vectorised; insertion is a running minimum.
        cur[1:] = np.minimum(prev[1:] + 1, sub)
        cur = np.minimum.accumulate(cur - np.arange(len(cur))) + np.arange(len(cur))
        prev = cur.astype(np.int32)
    return int(prev[-1])


def ocr(gray, psm=6):
    """Tesseract's reading of an 8-bit grey page."""
    fd, path = tempfile.mkstemp(suffix=".png")
    os.close(fd)
    try:
        Image.fromarray(np.clip(np.rint(gray), 0, 255).astype(np.uint8)).save(path)
        proc = subprocess.run(["tesseract", path, "-", "--psm", str(psm), "-l", "eng"],
                              capture_output=True, text=True, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        if proc.returncode != 0:
            raise RuntimeError("tesseract: " + proc.stderr.strip())
        return proc.stdout
    finally:
        os.remove(path)


def cer(truth, read):
    """Character error rate: edit distance over the length of the true text."""
    t, r = _normalise(truth), _normalise(read)
    return edit_distance(t, r) / max(1, len(t))
