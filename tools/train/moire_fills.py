"""Frames without a screen and without texture, for the moire model to leave alone: flat
fills (grey, camera colours and saturated ones), smooth gradients and blocks of flat colour
with sharp edges, now and then with a little sensor noise.

    fill(rng, size) -> uint8 size x size x 3

The moire model is trained on them with the fill as its own target: a network that has only
seen photographs and screens invents a texture on a flat saturated green or blue.
"""

import numpy as np


def colour(rng):
    """An RGB colour: saturated (each channel near one end, at least one high and one low)
    half the time, grey a tenth, else anywhere in the cube."""
    r = rng.random()
    if r < 0.5:
        high = rng.random(3) < 0.5
        if high.all() or not high.any():
            k = int(rng.integers(3))
            high[k] = not high[k]
        return np.where(high, rng.uniform(140, 255, 3), rng.uniform(0, 70, 3))
    if r < 0.6:
        return np.full(3, rng.uniform(0, 255))
    return rng.uniform(0, 255, 3)


def _gradient(rng, size):
    a, b = colour(rng), colour(rng)
    yy, xx = np.mgrid[0:size, 0:size].astype(np.float64) / max(size - 1, 1)
    if rng.random() < 0.7:
        t = np.cos(rng.uniform(0, 2 * np.pi)) * xx + np.sin(rng.uniform(0, 2 * np.pi)) * yy
    else:
        cy, cx = rng.uniform(-0.5, 1.5, 2)
        t = np.hypot(yy - cy, xx - cx)
    t = (t - t.min()) / max(t.max() - t.min(), 1e-9)
    return a + (b - a) * t[..., None]


def _blocks(rng, size):
    img = np.empty((size, size, 3))
    img[:] = colour(rng)
    for _ in range(int(rng.integers(1, 7))):
        y0, x0 = rng.integers(0, size, 2)
        h, w = rng.integers(size // 8, size, 2)
        img[y0:y0 + h, x0:x0 + w] = colour(rng)
    return img


def fill(rng, size, noise_p=0.15):
    """A fill; in `noise_p` of them with Gaussian noise of sigma 0.5 ... 2.5 (the target keeps it)."""
    r = rng.random()
    if r < 0.45:
        img = np.broadcast_to(colour(rng), (size, size, 3)).astype(np.float64)
    elif r < 0.7:
        img = _gradient(rng, size)
    else:
        img = _blocks(rng, size)
    if rng.random() < noise_p:
        img = img + rng.normal(0, rng.uniform(0.5, 2.5), img.shape)
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)
