"""Generator B of RGB x2 frames, written apart from degrade_wide.py (generator A) with other
primitives, so that a model trained on A meets here what it has not learnt: the validation
generator of the RGB models.

Stable API (numpy in, numpy out):

    draw(mode, rng)                -> Settings of one frame drawn over the wide range of mode
    centre(mode, **changes)        -> the mode's typical frame, with some fields changed (the
                                      evaluation's table of degradation levels)
    render(hr_rgb, s, seed, noise=True) -> uint8 RGB of half the size
    render_with_level(hr_rgb, s, seed)  -> (frame, noise level): the standard deviation
                                      (8-bit units) of the noise the frame holds, measured
                                      against the same frame rendered without noise

The model: sRGB decoded to linear light; optics (Gaussian, anisotropic Gaussian, pillbox
defocus); the sensor's half-size sampling (2 x 2 binning of the linear signal, PIL's
antialiased bicubic or Lanczos, or Gaussian then decimation at a random phase); a colour
filter array with a demosaicking of its own (bilinear by normalised convolution, or
Malvar-He-Cutler's gradient-corrected linear filters) or none; Poisson-Gaussian noise on
the linear signal (photon count of the full scale, read noise); back to sRGB; the ISP's
denoising (median, total variation or Gaussian), sharpening (PIL's unsharp mask or a
Laplacian boost) and JPEG (PIL, 4:2:0 or 4:4:4).
"""

from dataclasses import dataclass, replace
import io

import numpy as np
from PIL import Image, ImageFilter
from scipy import ndimage


@dataclass(frozen=True)
class Settings:
    optics: str = "gauss"       # none | gauss | aniso | pillbox
    optics_px: float = 0.5      # sigma or pillbox radius, pixels of the full-size image
    sampling: str = "bin"       # bin | bicubic | lanczos | decimate
    cfa: str = "none"           # none | bilinear | mhc
    photons: float = 0.0        # photons at full scale (0: no shot noise)
    read: float = 0.8           # read noise, 8-bit units of the linear signal
    cleanup: str = "none"       # none | median | tv | gauss
    sharpen: float = 0.0        # 0: none; unsharp percent / 100 or Laplacian weight
    sharpen_kind: str = "usm"   # usm | laplace
    jpeg: int = 0               # 0: none, else PIL quality
    jpeg_444: bool = False


_CENTRE = {
    "quad": Settings(),
    "remosaic": Settings(optics_px=0.4, cfa="bilinear", photons=2500.0, read=2.5, sharpen=0.4),
}


def centre(mode, **changes):
    return replace(_CENTRE[mode], **changes)


def draw(mode, rng):
    quad = mode == "quad"
    u = rng.uniform
    optics = ["none", "gauss", "aniso", "pillbox"][int(rng.choice(4, p=[0.15, 0.45, 0.2, 0.2]))]
    optics_px = u(0.3, 2.0) if optics == "pillbox" else (u(0.2, 0.8) if u() < 0.7 else u(0.8, 1.6))
    sampling = ["bin", "bicubic", "lanczos", "decimate"][int(rng.choice(4, p=[0.55, 0.15, 0.15, 0.15] if quad
                                                                    else [0.35, 0.2, 0.2, 0.25]))]
    cfa = "none" if u() < (0.75 if quad else 0.15) else ("bilinear" if u() < 0.5 else "mhc")
    if quad:
        photons = 0.0 if u() < 0.3 else float(np.exp(u(np.log(5000), np.log(60000))))
        read = u(0.1, 1.5) if u() < 0.75 else u(0.0, 3.0)
    else:
        photons = float(np.exp(u(np.log(400), np.log(10000))))
        read = u(0.5, 5.0) if u() < 0.75 else u(0.0, 8.0)
    cleanup = ["none", "median", "tv", "gauss"][int(rng.choice(4, p=[0.8, 0.07, 0.07, 0.06] if quad
                                                               else [0.55, 0.15, 0.15, 0.15]))]
    sharpen = 0.0 if u() < (0.6 if quad else 0.25) else u(0.1, 1.5)
    return Settings(optics=optics, optics_px=float(optics_px), sampling=sampling, cfa=cfa,
                    photons=float(photons), read=float(read), cleanup=cleanup, sharpen=float(sharpen),
                    sharpen_kind="usm" if u() < 0.6 else "laplace",
                    jpeg=int(rng.integers(75, 99)) if u() < 0.5 else 0, jpeg_444=bool(u() < 0.3))


def _to_linear(u8):
    c = u8.astype(np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def _to_srgb(lin):
    c = np.clip(lin, 0.0, 1.0)
    return 255.0 * np.where(c <= 0.0031308, 12.92 * c, 1.055 * c ** (1 / 2.4) - 0.055)


def _optics(lin, s):
    if s.optics == "none" or s.optics_px <= 0:
        return lin
    if s.optics == "gauss":
        return ndimage.gaussian_filter(lin, (s.optics_px, s.optics_px, 0), mode="mirror")
    if s.optics == "aniso":
        return ndimage.gaussian_filter(lin, (s.optics_px, 0.5 * s.optics_px, 0), mode="mirror")
    r = s.optics_px
    n = int(np.ceil(r))
    yy, xx = np.mgrid[-n:n + 1, -n:n + 1]
    # Pillbox: each kernel cell weighted by the share of it inside the disk (4 x 4 samples).
    sub = (np.arange(4) + 0.5) / 4 - 0.5
    inside = np.zeros(yy.shape)
    for a in sub:
        for b in sub:
            inside += ((yy + a) ** 2 + (xx + b) ** 2) <= r * r
    k = inside / inside.sum()
    return np.stack([ndimage.convolve(lin[..., c], k, mode="mirror") for c in range(3)], -1)


def _sample_half(lin, s, rng):
    h, w = lin.shape[:2]
    h2, w2 = h // 2, w // 2
    lin = lin[:2 * h2, :2 * w2]
    if s.sampling == "bin":
        return lin.reshape(h2, 2, w2, 2, 3).mean(axis=(1, 3))
    if s.sampling == "decimate":
        g = ndimage.gaussian_filter(lin, (0.9, 0.9, 0), mode="mirror")
        oy, ox = int(rng.integers(2)), int(rng.integers(2))
        g = np.pad(g, ((0, 1), (0, 1), (0, 0)), mode="edge")
        return g[oy:oy + 2 * h2:2, ox:ox + 2 * w2:2]
    filt = Image.BICUBIC if s.sampling == "bicubic" else Image.LANCZOS
    chans = [np.asarray(Image.fromarray(lin[..., c].astype(np.float32), "F").resize((w2, h2), filt))
             for c in range(3)]
    return np.clip(np.stack(chans, -1).astype(np.float64), 0.0, 1.0)


def _cfa_masks(h, w):
    m = np.zeros((h, w, 3))
    m[0::2, 0::2, 0] = 1
    m[0::2, 1::2, 1] = 1
    m[1::2, 0::2, 1] = 1
    m[1::2, 1::2, 2] = 1
    return m


def _demosaic_bilinear(raw, m):
    out = np.empty(m.shape)
    k = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], np.float64)
    for c in range(3):
        num = ndimage.convolve(raw * m[..., c], k, mode="mirror")
        den = ndimage.convolve(m[..., c], k, mode="mirror")
        out[..., c] = num / den
    return out


def _demosaic_mhc(raw, m):
    """Malvar, He and Cutler (2004): bilinear plus a scaled Laplacian of the known channel."""
    f = np.array
    g_at_rb = f([[0, 0, -1, 0, 0], [0, 0, 2, 0, 0], [-1, 2, 4, 2, -1], [0, 0, 2, 0, 0], [0, 0, -1, 0, 0]]) / 8
    rb_row = f([[0, 0, .5, 0, 0], [0, -1, 0, -1, 0], [-1, 4, 5, 4, -1], [0, -1, 0, -1, 0], [0, 0, .5, 0, 0]]) / 8
    rb_col = rb_row.T
    rb_diag = f([[0, 0, -1.5, 0, 0], [0, 2, 0, 2, 0], [-1.5, 0, 6, 0, -1.5], [0, 2, 0, 2, 0], [0, 0, -1.5, 0, 0]]) / 8

    def conv(k):
        return ndimage.convolve(raw, k, mode="mirror")

    h, w = raw.shape
    out = np.repeat(raw[..., None], 3, -1)
    gr, rr, rc, rd = conv(g_at_rb), conv(rb_row), conv(rb_col), conv(rb_diag)
    r_site, b_site = m[..., 0] > 0, m[..., 2] > 0
    g_rrow = np.zeros((h, w), bool)
    g_rrow[0::2, 1::2] = True   # green sites in red rows
    g_brow = np.zeros((h, w), bool)
    g_brow[1::2, 0::2] = True   # green sites in blue rows
    out[..., 1] = np.where(r_site | b_site, gr, raw)
    out[..., 0] = np.where(r_site, raw, np.where(g_rrow, rr, np.where(g_brow, rc, rd)))
    out[..., 2] = np.where(b_site, raw, np.where(g_brow, rr, np.where(g_rrow, rc, rd)))
    return out


def _sensor(lin, s, rng, noise):
    if s.cfa != "none":
        m = _cfa_masks(*lin.shape[:2])
        sig = (lin * m).sum(-1)
    else:
        sig = lin
    if noise:
        if s.photons > 0:
            sig = rng.poisson(np.clip(sig, 0, None) * s.photons) / s.photons
        sig = sig + rng.standard_normal(sig.shape) * (s.read / 255.0)
    sig = np.clip(sig, 0.0, 1.0)
    if s.cfa == "none":
        return sig
    # The sensor's raw values are 10-bit.
    sig = np.round(sig * 1023) / 1023
    return _demosaic_bilinear(sig, m) if s.cfa == "bilinear" else _demosaic_mhc(sig, m)


def _isp(srgb, s):
    img = srgb
    if s.cleanup == "median":
        img = ndimage.median_filter(img, size=(3, 3, 1), mode="mirror")
    elif s.cleanup == "tv":
        from skimage.restoration import denoise_tv_chambolle
        img = 255.0 * denoise_tv_chambolle(img / 255.0, weight=0.04, channel_axis=-1)
    elif s.cleanup == "gauss":
        img = ndimage.gaussian_filter(img, (0.7, 0.7, 0), mode="mirror")
    u8 = np.clip(np.round(img), 0, 255).astype(np.uint8)
    if s.sharpen > 0:
        if s.sharpen_kind == "usm":
            u8 = np.asarray(Image.fromarray(u8).filter(
                ImageFilter.UnsharpMask(radius=1.5, percent=int(round(100 * s.sharpen)), threshold=1)))
        else:
            f = u8.astype(np.float64)
            lap = np.stack([ndimage.laplace(f[..., c], mode="mirror") for c in range(3)], -1)
            u8 = np.clip(np.round(f - 0.5 * s.sharpen * lap), 0, 255).astype(np.uint8)
    if s.jpeg:
        buf = io.BytesIO()
        Image.fromarray(u8).save(buf, "JPEG", quality=int(s.jpeg), subsampling=0 if s.jpeg_444 else 2)
        u8 = np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB"))
    return np.ascontiguousarray(u8)


def render(hr_rgb, s, seed, noise=True):
    rng = np.random.default_rng(seed)
    lin = _sample_half(_optics(_to_linear(hr_rgb), s), s, rng)
    return _isp(_to_srgb(_sensor(lin, s, rng, noise)), s)


def render_with_level(hr_rgb, s, seed):
    lr = render(hr_rgb, s, seed)
    clean = render(hr_rgb, s, seed, noise=False)
    return lr, float(np.std(lr.astype(np.float64) - clean.astype(np.float64)))
