"""The classical baselines of text enhancement, and their settings tuned once on validation.

    unsharp(page_u8, radius, amount)  -> uint8: scikit-image's unsharp mask
    wiener(page_u8, sigma, balance)   -> uint8: scikit-image's Wiener deconvolution
                                         (restoration.wiener) with a Gaussian PSF of sigma px
    GRIDS                             -> the settings tried for each, {name: [kwargs, ...]}
    tuned(generator="b")              -> {name: kwargs} tuned on the validation pages of one
                                         phone model, from text_baselines.json beside this
                                         file ({generator: {name: ...}}, written by
                                         text_val.py --tune GEN)
    apply(name, page_u8, kwargs)      -> uint8

Both work on the luma plane in [0, 1], as the model does, and round to 8 bits as the
library's output is.
"""

import json
import os

import numpy as np
from skimage import filters, restoration

HERE = os.path.dirname(os.path.abspath(__file__))
TUNED = os.path.join(HERE, "text_baselines.json")

GRIDS = {
    "unsharp": [dict(radius=r, amount=a) for r in (0.5, 1.0, 1.5, 2.5) for a in (0.5, 1.0, 2.0, 3.0)],
    "wiener": [dict(sigma=s, balance=b) for s in (0.8, 1.2, 1.6, 2.2) for b in (0.005, 0.02, 0.08, 0.3)],
}


def _u8(x):
    return np.clip(np.rint(x * 255.0), 0, 255).astype(np.uint8)


def unsharp(page, radius, amount):
    x = page.astype(np.float64) / 255.0
    return _u8(filters.unsharp_mask(x, radius=radius, amount=amount, preserve_range=True))


def _gauss_psf(sigma):
    n = int(2 * np.ceil(3 * sigma) + 1)
    yy, xx = np.mgrid[:n, :n] - n // 2
    k = np.exp(-(xx * xx + yy * yy) / (2 * sigma * sigma))
    return k / k.sum()


def wiener(page, sigma, balance):
    # Mirror padding keeps the FFT's wrap-around away from the page's edges.
    pad = int(4 * np.ceil(3 * sigma) + 8)
    x = np.pad(page.astype(np.float64) / 255.0, pad, mode="reflect")
    out = restoration.wiener(x, _gauss_psf(sigma), balance, clip=False)
    return _u8(out[pad:-pad, pad:-pad])


FILTERS = {"unsharp": unsharp, "wiener": wiener}


def apply(name, page, kwargs):
    return FILTERS[name](page, **kwargs)


def tuned_all():
    if not os.path.exists(TUNED):
        return {}
    with open(TUNED, encoding="utf-8") as f:
        return json.load(f)


def tuned(generator="b"):
    return {k: v["settings"] for k, v in tuned_all().get(generator, {}).items()}
