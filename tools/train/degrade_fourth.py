"""Generator D of RGB x2 frames, for validation only: a camera modelled from its optics, its
sensor and its ISP, written apart from generators A (degrade_wide.py), B (degrade_alt.py) and
C (degrade_third.py), with other physics where the camera allows it (diffraction, field
curvature, photon counting, fixed-pattern noise, an ADC with a black level, a quad-Bayer
sensor remosaicked to Bayer) and code of its own.

Stable API (numpy in, numpy out):

    draw(mode, rng)                    -> Frame of one frame drawn over the wide range of mode
    centre(mode, **changes)            -> the mode's typical frame with some fields changed
    table(mode)                        -> [(axis, label, Frame)]: one axis at a time around
                                          the typical frame (the evaluation's table)
    render(hr_rgb, f, seed, noise=True) -> uint8 RGB of half the size, registered to the
                                          photograph (output pixel i covers pixels 2i, 2i + 1)
    render_with_level(hr_rgb, f, seed) -> (frame, noise level): the standard deviation (8-bit
                                          units) of the noise the frame holds, against the same
                                          frame rendered without noise

The camera, in order:
- the photograph's sRGB decoded to linear light;
- optics at the photograph's scale: none, a Gaussian, an anti-aliased pillbox (defocus), the
  diffraction-limited Airy pattern of a circular aperture per colour channel (its size set
  by f-number x wavelength / pixel pitch at 540 nm, red at 610 and blue at 460 nm, integrated
  over the pixel's area), or field-dependent blur (sharp in the middle, softer towards the
  corners, as a lens with field curvature);
- half-size sampling, by polyphase taps centred on each output pixel: the pixel aperture of
  a 2 x 2 binned sensor (area), Keys bicubic or Lanczos-3 stretched against aliasing, or a
  Gaussian pre-filter then decimation;
- the sensor: spectral crosstalk (a colour mixing the ISP's colour matrix undoes) and white
  balance gains taken off the raw signal; a Bayer or a quad-Bayer colour filter, or none;
  photon counting (Poisson) at a given full-scale photon count, pixel gain spread and column
  offsets (fixed-pattern noise), Gaussian read noise, and an ADC of 10-14 bits above a black
  level, the ISP clipping what falls below it;
- demosaicking: bilinear, Cok's smooth hue transition, Malvar-He-Cutler's gradient-corrected
  linear filters, or, for the quad-Bayer sensor, a remosaic to Bayer (green steered by the
  direction of least change, red and blue as colour differences) followed by
  Malvar-He-Cutler;
- white balance, the colour matrix, the sRGB curve;
- the ISP's denoising at a strength from the sensor's noise calibration (a self-guided filter
  per channel, a bilateral filter on luma, or a guided filter on chroma steered by luma),
  sharpening with halos (an unsharp mask on each channel, or a two-band boost of luma), and
  JPEG by Pillow (quality 75-98 at 4:4:4, 4:2:2 or 4:2:0).

TeleQuad's typical frame is the clean binned one (a mild Airy pattern, area sampling, no
mosaic, 35 000 photons, read noise 0.5, a light unsharp mask); TeleRemosaic's the full
resolution noisy one (a quad-Bayer sensor remosaicked and demosaicked, 2 500 photons, read
noise 2.2, chroma denoising, a two-band boost).
"""

from dataclasses import dataclass, replace
import io

import cv2
import numpy as np
from PIL import Image
from scipy import signal, special


@dataclass(frozen=True)
class Frame:
    optics: str = "airy"        # none | gauss | disk | airy | field
    optics_px: float = 1.0      # gauss sigma, disk radius, airy f-number x 540 nm / pitch, field corner sigma
    sampling: str = "area"      # area | bicubic | gauss | lanczos
    cfa: str = "none"           # none | bilinear | hue | mhc | quad
    photons: float = 35000.0    # photons at full scale (0: no shot noise)
    read: float = 0.5           # read noise, 8-bit units of the raw signal
    fpn: float = 0.2            # column offsets (x read noise) and pixel gain spread (x 1 %)
    bits: int = 12              # ADC bits (0: no quantisation of the raw signal)
    wb_r: float = 2.0           # white balance gains taken off the raw red and blue
    wb_b: float = 1.5
    crosstalk: float = 0.4      # spectral crosstalk of the colour filters (0: none)
    denoise: str = "none"       # none | guided | bilateral | chroma
    sharpen: float = 0.3        # amount (0: none)
    sharpen_kind: str = "usm"   # usm | band
    jpeg: int = 0               # 0: none, else Pillow quality
    subsampling: str = "420"    # 444 | 422 | 420


_CENTRE = {
    "quad": Frame(),
    "remosaic": Frame(optics_px=1.1, cfa="quad", photons=2500.0, read=2.2, fpn=0.3, bits=10, denoise="chroma",
                      sharpen=0.5, sharpen_kind="band"),
}


def centre(mode, **changes):
    return replace(_CENTRE[mode], **changes)


def _pick(rng, weighted):
    names, w = zip(*weighted)
    w = np.asarray(w, np.float64)
    return names[int(rng.choice(len(names), p=w / w.sum()))]


def _log_uniform(rng, lo, hi):
    return float(np.exp(rng.uniform(np.log(lo), np.log(hi))))


def draw(mode, rng):
    quad = mode == "quad"
    optics = _pick(rng, [("none", 0.12), ("gauss", 0.2), ("disk", 0.13), ("airy", 0.35), ("field", 0.2)])
    size = {"none": 0.0, "gauss": rng.uniform(0.2, 1.4), "disk": rng.uniform(0.6, 2.2), "airy": rng.uniform(0.5, 3.5),
            "field": rng.uniform(0.5, 1.8)}[optics]
    sampling = _pick(rng, [("area", 0.55 if quad else 0.4), ("bicubic", 0.15 if quad else 0.2),
                           ("gauss", 0.15 if quad else 0.2), ("lanczos", 0.15 if quad else 0.2)])
    cfa = _pick(rng, list(zip(("none", "bilinear", "hue", "mhc", "quad"),
                              (0.65, 0.07, 0.08, 0.1, 0.1) if quad else (0.1, 0.15, 0.15, 0.25, 0.35))))
    if quad:
        photons = 0.0 if rng.uniform() < 0.2 else _log_uniform(rng, 8000, 100000)
        read = rng.uniform(0.0, 2.0) if rng.uniform() < 0.8 else rng.uniform(0.0, 4.5)
    else:
        photons = _log_uniform(rng, 250, 10000)
        read = rng.uniform(0.5, 5.0) if rng.uniform() < 0.75 else rng.uniform(0.0, 8.0)
    denoise = _pick(rng, list(zip(("none", "guided", "bilateral", "chroma"),
                                  (0.7, 0.1, 0.1, 0.1) if quad else (0.35, 0.2, 0.2, 0.25))))
    sharpen = 0.0 if rng.uniform() < (0.45 if quad else 0.2) else rng.uniform(0.1, 2.0)
    return Frame(optics=optics, optics_px=float(size), sampling=sampling, cfa=cfa, photons=float(photons),
                 read=float(read), fpn=float(rng.uniform(0.0, 0.6)), bits=int(rng.choice([10, 12, 14])),
                 wb_r=float(rng.uniform(1.5, 2.5)), wb_b=float(rng.uniform(1.2, 2.1)),
                 crosstalk=float(rng.uniform(0.0, 0.8)), denoise=denoise, sharpen=float(sharpen),
                 sharpen_kind=_pick(rng, [("usm", 1), ("band", 1)]),
                 jpeg=int(rng.integers(75, 99)) if rng.uniform() < 0.5 else 0,
                 subsampling=_pick(rng, [("420", 0.6), ("422", 0.2), ("444", 0.2)]))


def table(mode):
    """(axis, label, Frame) rows: one axis changed at a time from the mode's typical frame."""
    c = lambda **kw: centre(mode, **kw)  # noqa: E731
    q = mode == "quad"
    noise = ([("none", dict(read=0.0, photons=0.0, fpn=0.0)), ("low", dict(read=1.0, photons=16000.0)),
              ("mid", dict(read=2.0, photons=6000.0)), ("high", dict(read=4.0, photons=2000.0))] if q else
             [("none", dict(read=0.0, photons=0.0, fpn=0.0)), ("low", dict(read=1.0, photons=8000.0)),
              ("high", dict(read=4.0, photons=800.0)), ("very high", dict(read=7.0, photons=300.0))])
    noise.append(("fixed pattern 1.0", dict(fpn=1.0)))
    rows = [("centre", "typical", c())]
    rows += [("optics", lab, c(**kw)) for lab, kw in
             [("none", dict(optics="none")), ("gauss 1.0", dict(optics="gauss", optics_px=1.0)),
              ("disk 1.5", dict(optics="disk", optics_px=1.5)), ("airy 3.0", dict(optics="airy", optics_px=3.0)),
              ("field 1.5", dict(optics="field", optics_px=1.5))]]
    rows += [("noise", lab, c(**kw)) for lab, kw in noise]
    rows += [("sampling", v, c(sampling=v)) for v in ("area", "bicubic", "gauss", "lanczos")]
    rows += [("demosaic", v, c(cfa=v)) for v in ("none", "bilinear", "hue", "mhc", "quad")]
    rows += [("denoise", v, c(denoise=v)) for v in ("guided", "bilateral", "chroma")]
    rows += [("sharpening", lab, c(**kw)) for lab, kw in
             [("none", dict(sharpen=0.0)), ("usm 0.8", dict(sharpen=0.8, sharpen_kind="usm")),
              ("usm 1.6", dict(sharpen=1.6, sharpen_kind="usm")), ("band 1.5", dict(sharpen=1.5, sharpen_kind="band"))]]
    rows += [("JPEG", f"q {v} {s}", c(jpeg=v, subsampling=s)) for v, s in
             ((98, "444"), (90, "422"), (82, "420"), (75, "420"))]
    # The do-no-harm frame: the photograph 2 x 2 binned, nothing else.
    rows += [("clean", "binned", Frame(optics="none", sampling="area", cfa="none", photons=0.0, read=0.0, fpn=0.0,
                                       bits=0, crosstalk=0.0, denoise="none", sharpen=0.0, jpeg=0))]
    return rows[:1] + [r for r in rows[1:] if r[2] != rows[0][2]]


# ---------------------------------------------------------------------------- sRGB

def _to_linear(u8):
    v = u8.astype(np.float64) / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def _to_srgb(lin):
    x = np.clip(lin, 0.0, 1.0)
    return 255.0 * np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)


# ---------------------------------------------------------------------------- optics

def _filter(plane, psf):
    """plane correlated with the odd-sized psf (symmetric here), edges mirrored."""
    r = psf.shape[0] // 2
    return signal.oaconvolve(np.pad(plane, r, mode="reflect"), psf, mode="valid")


def _airy(q, r):
    """Airy intensity of an aperture whose first dark ring lies at 1.22 q pixels, averaged
    over each pixel's area (4 x 4 points)."""
    sub = (np.arange(4) + 0.5) / 4 - 0.5
    t = np.arange(-r, r + 1, dtype=np.float64)
    y = (t[:, None, None, None] + sub[None, None, :, None])
    x = (t[None, :, None, None] + sub[None, None, None, :])
    v = np.pi * np.hypot(y, x) / q
    v = np.where(v < 1e-9, 1e-9, v)
    k = ((2 * special.j1(v) / v) ** 2).mean((2, 3))
    return k / k.sum()


def _disk(rad):
    r = int(np.ceil(rad + 0.5))
    t = np.arange(-r, r + 1, dtype=np.float64)
    d = np.hypot(t[:, None], t[None, :])
    k = np.clip(rad + 0.5 - d, 0.0, 1.0)  # area coverage of the edge pixels, to first order
    return k / k.sum()


def _gauss(sigma):
    r = max(1, int(np.ceil(3.5 * sigma)))
    t = np.arange(-r, r + 1, dtype=np.float64)
    g = np.exp(-0.5 * (t / sigma) ** 2)
    k = np.outer(g, g)
    return k / k.sum()


_WAVELENGTH = (610.0 / 540.0, 1.0, 460.0 / 540.0)


def _optics(lin, f):
    if f.optics == "none" or f.optics_px <= 0:
        return lin
    planes = [lin[..., c] for c in range(3)]
    if f.optics == "airy":
        out = []
        for p, lam in zip(planes, _WAVELENGTH):
            q = f.optics_px * lam
            out.append(_filter(p, _airy(q, min(12, int(np.ceil(3.0 * q)) + 1))))
        return np.stack(out, -1)
    if f.optics == "field":
        # Blur grows with the square of the distance from the optical axis: a third of the
        # corner's in the middle. Four blurred copies, blended by the local sigma.
        h, w = lin.shape[:2]
        yy, xx = np.mgrid[:h, :w]
        rho2 = ((yy - (h - 1) / 2) ** 2 + (xx - (w - 1) / 2) ** 2) / (((h - 1) / 2) ** 2 + ((w - 1) / 2) ** 2)
        sig = f.optics_px * (1 / 3 + 2 / 3 * rho2)
        levels = np.linspace(f.optics_px / 3, f.optics_px, 4)
        stack = np.stack([np.stack([_filter(p, _gauss(s)) for p in planes], -1) for s in levels])
        pos = np.clip((sig - levels[0]) / (levels[1] - levels[0]), 0, len(levels) - 1 - 1e-9)
        i = pos.astype(int)
        a = (pos - i)[..., None]
        yi, xi = np.mgrid[:h, :w]
        return (1 - a) * stack[i, yi, xi] + a * stack[i + 1, yi, xi]
    k = _gauss(f.optics_px) if f.optics == "gauss" else _disk(f.optics_px)
    return np.stack([_filter(p, k) for p in planes], -1)


# ---------------------------------------------------------------------------- half-size sampling

def _keys(t):
    t = np.abs(t)
    return np.where(t < 1, 1.5 * t ** 3 - 2.5 * t ** 2 + 1, np.where(t < 2, -0.5 * t ** 3 + 2.5 * t ** 2 - 4 * t + 2, 0.0))


def _lanczos3(t):
    return np.where(np.abs(t) < 3, np.sinc(t) * np.sinc(t / 3), 0.0)


def _taps(kind):
    """Weights of the full-size pixels at distances m - 0.5 (m = -n + 1 .. n) from the centre
    of an output pixel."""
    n = {"area": 1, "bicubic": 4, "lanczos": 6, "gauss": 3}[kind]
    d = np.arange(-n + 1, n + 1) - 0.5
    w = {"area": lambda d: np.ones_like(d), "bicubic": lambda d: _keys(d / 2), "lanczos": lambda d: _lanczos3(d / 2),
         "gauss": lambda d: np.exp(-0.5 * (d / 1.0) ** 2)}[kind](d)
    return n, w / w.sum()


def _halve(x, axis, kind):
    n, w = _taps(kind)
    length = x.shape[axis] // 2
    pad = [(0, 0)] * x.ndim
    pad[axis] = (n, n)
    xp = np.pad(x, pad, mode="symmetric")
    out = 0.0
    for j, m in enumerate(range(-n + 1, n + 1)):
        sl = [slice(None)] * x.ndim
        sl[axis] = slice(m + n, m + n + 2 * length - 1, 2)
        out = out + w[j] * xp[tuple(sl)]
    return out


def _sample_half(lin, f):
    return np.clip(_halve(_halve(lin, 0, f.sampling), 1, f.sampling), 0.0, 1.0)


# ---------------------------------------------------------------------------- sensor

def _mixing(c):
    """Spectral crosstalk: each filter passes a share of its neighbours' light."""
    m = np.array([[1.0, 0.35, 0.08], [0.25, 1.0, 0.25], [0.06, 0.4, 1.0]])
    m = (1 - c) * np.eye(3) + c * m
    return m / m.sum(1, keepdims=True)


_BAYER = np.array([[0, 1], [1, 2]])  # RGGB


def _colour_sites(h, w, quad):
    yy, xx = np.mgrid[:h, :w]
    if quad:
        yy, xx = yy // 2, xx // 2
    return _BAYER[yy % 2, xx % 2]


def _conv(p, k):
    return cv2.filter2D(p, -1, np.asarray(k, np.float64), borderType=cv2.BORDER_REFLECT_101)


_K_G = np.array([[0, 1, 0], [1, 4, 1], [0, 1, 0]]) / 4.0
_K_RB = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]]) / 4.0


def _bilinear(raw, ch):
    return np.stack([_conv(raw * (ch == c), _K_G if c == 1 else _K_RB) for c in range(3)], -1)


def _hue(raw, ch):
    """Cok: bilinear green, then red and blue as their ratio to green, interpolated."""
    g = _conv(raw * (ch == 1), _K_G)
    eps = 1e-3
    out = [None, g, None]
    for c in (0, 2):
        m = (ch == c).astype(np.float64)
        ratio = _conv(m * (raw + eps) / (g + eps), _K_RB)
        out[c] = np.clip(ratio * (g + eps) - eps, 0, None)
    return np.stack(out, -1)


_MHC_G = np.array([[0, 0, -1, 0, 0], [0, 0, 2, 0, 0], [-1, 2, 4, 2, -1], [0, 0, 2, 0, 0], [0, 0, -1, 0, 0]]) / 8.0
_MHC_ROW = np.array([[0, 0, 0.5, 0, 0], [0, -1, 0, -1, 0], [-1, 4, 5, 4, -1], [0, -1, 0, -1, 0],
                     [0, 0, 0.5, 0, 0]]) / 8.0  # the colour of the row's other sites, at a green site
_MHC_COL = _MHC_ROW.T
_MHC_X = np.array([[0, 0, -1.5, 0, 0], [0, 2, 0, 2, 0], [-1.5, 0, 6, 0, -1.5], [0, 2, 0, 2, 0],
                   [0, 0, -1.5, 0, 0]]) / 8.0  # red at blue sites and blue at red sites


def _mhc(raw):
    """Malvar-He-Cutler on the RGGB mosaic."""
    h, w = raw.shape
    yy, xx = np.mgrid[:h, :w]
    r_site = (yy % 2 == 0) & (xx % 2 == 0)
    b_site = (yy % 2 == 1) & (xx % 2 == 1)
    g_red_row = (yy % 2 == 0) & (xx % 2 == 1)
    g_blue_row = (yy % 2 == 1) & (xx % 2 == 0)
    g_est, row, col, x = (_conv(raw, k) for k in (_MHC_G, _MHC_ROW, _MHC_COL, _MHC_X))
    g = np.where(r_site | b_site, g_est, raw)
    r = np.where(r_site, raw, np.where(g_red_row, row, np.where(g_blue_row, col, x)))
    b = np.where(b_site, raw, np.where(g_blue_row, row, np.where(g_red_row, col, x)))
    return np.stack([r, g, b], -1)


def _normalised(raw, m, k):
    return _conv(raw * m, k) / np.maximum(_conv(m, k), 1e-9)


def _remosaic(raw, quad_ch):
    """The quad-Bayer samples rearranged into an RGGB mosaic. Green first, at every site:
    from the green samples along a row and along a column, blended towards the direction in
    which a luminance (the mean of each 4 x 4 super-cell, all colours in it) changes least;
    then red and blue as their difference from that green, interpolated. A site keeps its
    own sample where the two filters agree."""
    h, w = raw.shape
    want = _colour_sites(h, w, False)
    t = np.arange(-3, 4, dtype=np.float64)
    k_h = np.outer([0.25, 1.0, 0.25], np.exp(-t * t / 8))
    green = (quad_ch == 1).astype(np.float64)
    g_h, g_v = _normalised(raw, green, k_h), _normalised(raw, green, k_h.T)
    lum = cv2.blur(raw, (4, 4), borderType=cv2.BORDER_REFLECT)
    box = np.ones((3, 3)) / 9
    d_h = _conv(np.abs(np.gradient(lum, axis=1)), box) ** 2
    d_v = _conv(np.abs(np.gradient(lum, axis=0)), box) ** 2
    w_h = (d_v + 1e-12) / (d_h + d_v + 2e-12)
    g = np.where(quad_ch == 1, raw, w_h * g_h + (1 - w_h) * g_v)
    t5 = np.arange(-2, 3, dtype=np.float64)
    k = np.exp(-(t5[:, None] ** 2 + t5[None, :] ** 2) / (2 * 1.2 ** 2))
    out = raw.copy()
    for c in range(3):
        est = g if c == 1 else g + _normalised(raw - g, (quad_ch == c).astype(np.float64), k)
        fill = (want == c) & (quad_ch != c)
        out[fill] = est[fill]
    return out


def _demosaic(raw, f, ch):
    if f.cfa == "bilinear":
        return _bilinear(raw, ch)
    if f.cfa == "hue":
        return _hue(raw, ch)
    if f.cfa == "quad":
        return _mhc(_remosaic(raw, ch))
    return _mhc(raw)


def _sensor(lin, f, rng, noise):
    h, w = lin.shape[:2]
    h2, w2 = h - h % 2, w - w % 2
    lin = lin[:h2, :w2]
    mix = _mixing(f.crosstalk)
    gains = np.array([f.wb_r, 1.0, f.wb_b])
    raw3 = np.clip(lin @ mix.T / gains, 0.0, 1.0)
    if f.cfa == "none":
        ch, sig = None, raw3
    else:
        ch = _colour_sites(h2, w2, f.cfa == "quad")
        sig = np.take_along_axis(raw3, ch[..., None], -1)[..., 0]
    if noise:
        if f.fpn > 0:
            sig = sig * (1 + 0.01 * f.fpn * rng.standard_normal(sig.shape))
        if f.photons > 0:
            sig = rng.poisson(np.clip(sig, 0, None) * f.photons) / f.photons
        sig = sig + (f.read / 255.0) * rng.standard_normal(sig.shape)
        if f.fpn > 0:
            cols = rng.standard_normal((1, sig.shape[1]) + sig.shape[2:])
            sig = sig + (f.fpn * f.read / 255.0) * cols
    if f.bits:
        full = 2 ** f.bits - 1
        black = 2 ** (f.bits - 4)
        dn = np.clip(np.round(sig * (full - black) + black), 0, full)
        sig = np.clip((dn - black) / (full - black), 0.0, None)
    rgb = sig if ch is None else _demosaic(sig, f, ch)
    out = np.clip(rgb * gains, 0.0, 1.0) @ np.linalg.inv(mix).T
    if (h2, w2) != (h, w):
        out = np.pad(out, ((0, h - h2), (0, w - w2), (0, 0)), mode="edge")
    return out


# ---------------------------------------------------------------------------- ISP

def _calibrated_sigma(f):
    """The noise the ISP expects, in 8-bit sRGB units at mid-grey: from the sensor's
    calibration (its photon count and read noise), not from the frame."""
    v = 0.18
    var = (f.read / 255.0) ** 2 + (v / f.photons if f.photons > 0 else 0.0)
    slope = 1.055 / 2.4 * v ** (1 / 2.4 - 1)
    return 255.0 * slope * np.sqrt(var) * 1.3


def _box(p, r):
    return cv2.blur(p, (2 * r + 1, 2 * r + 1), borderType=cv2.BORDER_REFLECT)


def _guided(guide, p, r, eps):
    mi, mp = _box(guide, r), _box(p, r)
    a = (_box(guide * p, r) - mi * mp) / (_box(guide * guide, r) - mi * mi + eps)
    b = mp - a * mi
    return _box(a, r) * guide + _box(b, r)


_YUV = np.array([[0.299, 0.587, 0.114], [-0.168736, -0.331264, 0.5], [0.5, -0.418688, -0.081312]])


def _denoise(img, f):
    if f.denoise == "none":
        return img
    s = max(0.5, _calibrated_sigma(f))
    if f.denoise == "guided":
        return np.stack([_guided(img[..., c], img[..., c], 2, (1.5 * s) ** 2) for c in range(3)], -1)
    yuv = img @ _YUV.T
    if f.denoise == "bilateral":
        y = yuv[..., 0].astype(np.float32)
        yuv[..., 0] = cv2.bilateralFilter(y, 5, 2.5 * s, 1.5, borderType=cv2.BORDER_REFLECT)
    else:  # chroma, steered by luma so that colour edges stay where luma has them
        for c in (1, 2):
            yuv[..., c] = _guided(yuv[..., 0], yuv[..., c], 3, (2.0 * s) ** 2)
    return yuv @ np.linalg.inv(_YUV).T


def _blur(p, sigma):
    return cv2.GaussianBlur(p, (0, 0), sigma, borderType=cv2.BORDER_REFLECT)


def _sharpen(img, f):
    if f.sharpen <= 0:
        return img
    if f.sharpen_kind == "usm":
        return img + f.sharpen * (img - _blur(img, 1.3))
    yuv = img @ _YUV.T
    y = yuv[..., 0]
    near, far = _blur(y, 0.8), _blur(y, 2.5)
    yuv[..., 0] = y + f.sharpen * ((y - near) + 0.6 * (near - far))
    return yuv @ np.linalg.inv(_YUV).T


_SUBSAMPLING = {"444": 0, "422": 1, "420": 2}


def _jpeg(u8, f):
    buf = io.BytesIO()
    Image.fromarray(u8).save(buf, format="JPEG", quality=int(f.jpeg), subsampling=_SUBSAMPLING[f.subsampling])
    buf.seek(0)
    return np.asarray(Image.open(buf).convert("RGB"))


def render(hr_rgb, f, seed, noise=True):
    rng = np.random.default_rng(seed)
    lin = _sample_half(_optics(_to_linear(hr_rgb), f), f)
    img = _sharpen(_denoise(_to_srgb(_sensor(lin, f, rng, noise)), f), f)
    u8 = np.clip(np.round(img), 0, 255).astype(np.uint8)
    return np.ascontiguousarray(_jpeg(u8, f) if f.jpeg else u8)


def render_with_level(hr_rgb, f, seed):
    lr = render(hr_rgb, f, seed)
    clean = render(hr_rgb, f, seed, noise=False)
    return lr, float(np.std(lr.astype(np.float64) - clean.astype(np.float64)))
