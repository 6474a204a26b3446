"""Generator E of RGB x2 frames (written as a validation set; trained on once a newer one took
that place): a phone camera described by its lens,
its sensor and its ISP, with stages the other RGB generators (A degrade_wide.py, B
degrade_alt.py, C degrade_third.py, D degrade_fourth.py) do not draw, and code of its own.

Stable API (numpy in, numpy out):

    draw(mode, rng)                    -> Shot of one frame drawn over the wide range of mode
    centre(mode, **changes)            -> the mode's typical frame with some fields changed
    table(mode)                        -> [(axis, label, Shot)]: one axis at a time around
                                          the typical frame (the evaluation's table)
    render(hr_rgb, s, seed, noise=True) -> uint8 RGB of half the size, registered to the
                                          photograph (output pixel i covers pixels 2i, 2i + 1)
    render_with_level(hr_rgb, s, seed) -> (frame, noise level): the standard deviation (8-bit
                                          units) of the noise the frame holds, against the same
                                          frame rendered without noise

The camera, in order (linear light until the tone curve):
- the lens, varying over the field: at every point a core with a spherical-aberration halo
  (a second, three times wider lobe holding a share of the light); off axis astigmatism (the
  core wider along the radius than across it, growing with the square of the field height)
  and coma (a tail of widening lobes pointing away from the axis, growing with the field
  height), each PSF moved to its centroid (what distortion correction leaves); the frame is
  blended from the PSFs of a 3 x 3 grid of field points. Then lateral chromatic aberration:
  red magnified and blue shrunk about the optical axis;
- a birefringent optical low-pass filter (four dots, split in sensor pitches) or none;
- the pixel aperture: a microlens-focused area of a given width (fill, in sensor pitches),
  integrated over the photograph's pixels and sampled at half size;
- a burst of frames merged in raw: each frame offset by its alignment residual (zero mean over
  the burst), the merged signal their mean, the noise that of the mean;
- the colour filter: none, Bayer, Bayer with phase-detection pixel pairs (half shielded),
  or a 4 x 4 RGBW filter (white on a checkerboard); per-channel sensitivities;
- the sensor's noise: photon shot noise, dark current and its shot noise, hot pixels, photo
  response non-uniformity, row noise, read noise, an ADC of 10-12 bits (negative values kept);
- defect correction (hot pixels over a threshold from the noise calibration, and every
  phase-detection pixel, replaced from their colour's neighbours);
- demosaicking: adaptive homogeneity-directed (Hirakawa-Parks) or Alleysson's frequency
  selection for Bayer, white-guided colour differences for RGBW;
- white balance, then the tone: the sRGB curve, or a mild filmic shoulder and toe, with
  optional local tone mapping (an edge-aware base of log luma compressed);
- the ISP's denoising from the sensor's calibration: sliding 8 x 8 DCT shrinkage on luma
  (chroma smoothed) or Perona-Malik diffusion; sharpening: a two-level Laplacian pyramid
  boost with soft coring, or an edge-aware detail boost (halo-free on strong edges);
- compression: WebP or JPEG 2000 (OpenCV), or JPEG whose chroma was sub-sampled co-sited by a
  [1 2 1] filter and restored bilinearly before a 4:4:4 encoder (Pillow).

TeleQuad's typical frame: the lens at blur 0.35 (field 0.4, halo 0.08, lateral CA 0.0006),
fill 0.9, four frames merged (jitter 0.05), no mosaic, 16 000 electrons and read noise 3 per
frame, a light pyramid sharpening (0.3) and WebP 92; TeleRemosaic's: blur 0.5 (field 0.6),
fill 0.8, one frame of a phase-detection Bayer sensor at 550 electrons and read noise 3.2,
Alleysson's demosaicking, DCT denoising (0.7), an edge-aware boost (0.8) and JPEG 85 with
co-sited chroma. Bicubic x2 of them is 32.5 and 26.2 dB from the 21 validation photographs.
"""

from dataclasses import dataclass, replace
import io

import cv2
import numpy as np
from PIL import Image
from scipy import fft as sfft
from scipy import special


@dataclass(frozen=True)
class Shot:
    lens: str = "field"         # none | core | field
    blur: float = 0.35          # core sigma on axis, photograph pixels
    halo: float = 0.08          # share of the light in the spherical-aberration halo
    field: float = 0.4          # off-axis aberrations at the corner (astigmatism, coma)
    lateral: float = 0.0006     # lateral chromatic aberration: red magnification - 1
    olpf: float = 0.0           # four-dot split, sensor pitches (0: no filter)
    fill: float = 0.9           # pixel aperture width, sensor pitches
    focus: float = 0.25         # the microlens' focus spread (sigma, photograph pixels)
    frames: int = 4             # burst frames merged
    jitter: float = 0.05        # alignment residual (rms, sensor pitches)
    cfa: str = "none"           # none | bayer | pdaf | rgbw
    demosaic: str = "ahd"       # ahd | alleysson (Bayer filters)
    photons: float = 16000.0    # electrons at full scale per frame (0: no shot noise)
    read: float = 3.0           # read noise, electrons
    dark: float = 4.0           # dark electrons per pixel per frame
    hot: float = 3e-4           # share of hot pixels
    prnu: float = 0.006         # pixel response non-uniformity
    row: float = 0.3            # row noise, x read noise
    bits: int = 10              # ADC bits (0: no quantisation)
    tone: str = "srgb"          # srgb | filmic
    local: float = 0.0          # local tone mapping strength (0..0.15)
    denoise: str = "none"       # none | dct | diffusion
    strength: float = 1.0       # denoising strength, x the calibrated noise
    sharpen: float = 0.3        # amount (0: none)
    sharpen_kind: str = "pyramid"  # pyramid | edge
    codec: str = "webp"         # none | webp | jp2 | jpeg
    quality: int = 92           # WebP / JPEG quality; JPEG 2000: its rate x 1000 (OpenCV's)


_CENTRE = {
    "quad": Shot(),
    "remosaic": Shot(blur=0.5, halo=0.1, field=0.6, lateral=0.0008, fill=0.8, frames=1, cfa="pdaf",
                     demosaic="alleysson", photons=550.0, read=3.2, dark=6.0, hot=8e-4, prnu=0.008, row=0.4,
                     denoise="dct", strength=0.7, sharpen=0.8, sharpen_kind="edge", codec="jpeg",
                     quality=85),
}

_CLEAN = Shot(lens="none", lateral=0.0, olpf=0.0, fill=1.0, focus=0.0, frames=1, jitter=0.0, cfa="none", photons=0.0, read=0.0,
              dark=0.0, hot=0.0, prnu=0.0, row=0.0, bits=0, local=0.0, denoise="none", sharpen=0.0, codec="none")


def centre(mode, **changes):
    return replace(_CENTRE[mode], **changes)


def _one_of(rng, options):
    names = [o for o, _ in options]
    p = np.array([w for _, w in options], np.float64)
    return names[int(rng.choice(len(names), p=p / p.sum()))]


def draw(mode, rng):
    q = mode == "quad"
    lens = _one_of(rng, [("none", 0.1), ("core", 0.3), ("field", 0.6)])
    cfa = _one_of(rng, [("none", 0.6), ("bayer", 0.2), ("pdaf", 0.1), ("rgbw", 0.1)] if q else
                  [("none", 0.05), ("bayer", 0.3), ("pdaf", 0.4), ("rgbw", 0.25)])
    frames = int(rng.choice([1, 2, 4, 6, 8])) if q else int(rng.choice([1, 1, 2, 3]))
    photons = (0.0 if rng.uniform() < 0.15 else float(np.exp(rng.uniform(np.log(3000), np.log(40000))))) if q else \
        float(np.exp(rng.uniform(np.log(200), np.log(4000))))
    codec = _one_of(rng, [("none", 0.25), ("webp", 0.3), ("jp2", 0.15), ("jpeg", 0.3)])
    quality = {"none": 0, "webp": int(rng.integers(70, 98)), "jp2": int(rng.integers(12, 60)),
               "jpeg": int(rng.integers(72, 97))}[codec]
    return Shot(lens=lens, blur=float(rng.uniform(0.25, 1.3)), halo=float(rng.uniform(0.0, 0.2)),
                field=float(rng.uniform(0.0, 1.2)), lateral=float(rng.uniform(0.0, 0.0015)),
                olpf=float(0.0 if rng.uniform() < 0.6 else rng.uniform(0.2, 0.7)), fill=float(rng.uniform(0.6, 1.0)),
                frames=frames, jitter=float(rng.uniform(0.0, 0.15)), cfa=cfa,
                demosaic=_one_of(rng, [("ahd", 1), ("alleysson", 1)]), photons=photons,
                read=float(rng.uniform(1.0, 4.0) if q else rng.uniform(1.5, 6.0)), dark=float(rng.uniform(0.0, 20.0)),
                hot=float(rng.uniform(0.0, 2e-3)), prnu=float(rng.uniform(0.0, 0.015)), row=float(rng.uniform(0.0, 0.8)),
                bits=int(rng.choice([10, 12])), tone=_one_of(rng, [("srgb", 0.9), ("filmic", 0.1)]),
                local=float(0.0 if rng.uniform() < 0.7 else rng.uniform(0.0, 0.15)),
                denoise=_one_of(rng, [("none", 0.6), ("dct", 0.2), ("diffusion", 0.2)] if q else
                                [("none", 0.25), ("dct", 0.4), ("diffusion", 0.35)]),
                strength=float(rng.uniform(0.5, 1.3)),
                sharpen=float(0.0 if rng.uniform() < (0.35 if q else 0.15) else rng.uniform(0.1, 1.5)),
                sharpen_kind=_one_of(rng, [("pyramid", 1), ("edge", 1)]), codec=codec, quality=quality)


def table(mode):
    """(axis, label, Shot) rows: one axis changed at a time from the mode's typical frame."""
    q = mode == "quad"
    c = lambda **kw: centre(mode, **kw)  # noqa: E731
    noise = ([("none", dict(photons=0.0, read=0.0, dark=0.0, hot=0.0, prnu=0.0, row=0.0)),
              ("low light, 1 frame", dict(photons=3000.0, read=3.5, frames=1)),
              ("dark, hot pixels, rows", dict(dark=20.0, hot=2e-3, row=1.0))] if q else
             [("none", dict(photons=0.0, read=0.0, dark=0.0, hot=0.0, prnu=0.0, row=0.0)),
              ("merged 3", dict(frames=3)), ("dark, hot pixels, rows", dict(dark=20.0, hot=2e-3, row=1.0))])
    rows = [("centre", "typical", c())]
    rows += [("lens", lab, c(**kw)) for lab, kw in
             [("none", dict(lens="none", lateral=0.0)), ("core 1.0", dict(lens="core", blur=1.0)),
              ("field 1.2", dict(field=1.2)), ("lateral CA 0.0015", dict(lateral=0.0015))]]
    rows += [("OLPF", "split 0.7", c(olpf=0.7)), ("aperture", "fill 0.6", c(fill=0.6)),
             ("burst", "jitter 0.15", c(jitter=0.15, frames=4))]
    rows += [("noise", lab, c(**kw)) for lab, kw in noise]
    rows += [("demosaic", lab, c(**kw)) for lab, kw in
             [("none", dict(cfa="none")), ("bayer ahd", dict(cfa="bayer", demosaic="ahd")),
              ("pdaf alleysson", dict(cfa="pdaf", demosaic="alleysson")), ("rgbw", dict(cfa="rgbw"))]]
    rows += [("tone", lab, c(**kw)) for lab, kw in
             [("filmic", dict(tone="filmic")), ("local 0.15", dict(local=0.15))]]
    rows += [("denoise", lab, c(**kw)) for lab, kw in
             [("none", dict(denoise="none")), ("dct", dict(denoise="dct")), ("diffusion", dict(denoise="diffusion"))]]
    rows += [("sharpening", lab, c(**kw)) for lab, kw in
             [("none", dict(sharpen=0.0)), ("pyramid 1.2", dict(sharpen=1.2, sharpen_kind="pyramid")),
              ("edge 1.2", dict(sharpen=1.2, sharpen_kind="edge"))]]
    rows += [("compression", lab, c(**kw)) for lab, kw in
             [("none", dict(codec="none")), ("jp2 20", dict(codec="jp2", quality=20)),
              ("jpeg 75", dict(codec="jpeg", quality=75))]]
    # The do-no-harm frame: the photograph 2 x 2 binned, nothing else.
    rows += [("clean", "binned", _CLEAN)]
    return rows[:1] + [r for r in rows[1:] if r[2] != rows[0][2]]


# ------------------------------------------------------------------ transfer curves

def _decode(u8):
    v = u8.astype(np.float32) / 255.0
    return np.where(v > 0.04045, ((v + 0.055) / 1.055) ** 2.4, v / 12.92).astype(np.float32)


def _encode(lin):
    x = np.maximum(lin, 0.0)
    return np.where(x > 0.0031308, 1.055 * np.power(np.minimum(x, 1.0), 1 / 2.4) - 0.055, 12.92 * x) * 255.0


def _filmic(x):
    """A mild toe and shoulder through mid-grey and white: contrast 1.1 below 0.18 (linear),
    a rational shoulder of the same slope above it."""
    toe = 0.18 * np.power(np.minimum(x, 0.18) / 0.18, 1.1)
    t = np.maximum(x - 0.18, 0.0) / 0.82
    shoulder = 0.18 + 0.82 * t * 11.0 / (t + 10.0)
    return np.where(x < 0.18, toe, shoulder)


# ------------------------------------------------------------------ lens

def _lobes(blur, halo, field, r):
    """(weight, offset along the radius, sigma along it, sigma across it) of the PSF at field
    height r (0 on axis, 1 at the corner)."""
    su = blur * (1 + 1.2 * field * r * r)
    sv = blur * (1 + 0.3 * field * r * r)
    lobes = [(1.0 - halo, 0.0, su, sv), (halo, 0.0, 3 * su, 3 * sv)]
    tail = 0.35 * field * r  # share of the light in the coma tail
    if tail > 0:
        for k in (1, 2, 3):
            lobes.append((tail * (0.5 ** k), 1.2 * k * field * r * (1 + blur), su * (1 + 0.5 * k), sv * (1 + 0.3 * k)))
    total = sum(w for w, *_ in lobes)
    lobes = [(w / total, d, a, b) for w, d, a, b in lobes]
    mean = sum(w * d for w, d, *_ in lobes)
    return [(w, d - mean, a, b) for w, d, a, b in lobes]


def _psf(blur, halo, field, fx, fy):
    r = min(1.0, np.hypot(fx, fy) / np.sqrt(2.0))
    theta = np.arctan2(fy, fx)
    lobes = _lobes(blur, halo, field, r)
    reach = max(abs(d) + 3.5 * a for _, d, a, _ in lobes)
    n = int(np.ceil(reach)) + 1
    sub = (np.arange(4) - 1.5) / 4
    t = np.arange(-n, n + 1, dtype=np.float64)
    y = (t[:, None] + sub[None, :]).reshape(-1)
    x = y.copy()
    yy, xx = np.meshgrid(y, x, indexing="ij")
    u = xx * np.cos(theta) + yy * np.sin(theta)
    v = -xx * np.sin(theta) + yy * np.cos(theta)
    k = np.zeros_like(u)
    for w, d, a, b in lobes:
        k += w / (a * b) * np.exp(-0.5 * (((u - d) / a) ** 2 + (v / b) ** 2))
    k = k.reshape(2 * n + 1, 4, 2 * n + 1, 4).sum((1, 3))
    return (k / k.sum()).astype(np.float32)


def _hat(pos, n):
    """Weights of the field points at -1, 0, 1 for n pixels across (linear between them)."""
    t = (np.arange(n, dtype=np.float32) + 0.5) / n * 2 - 1
    return [np.clip(-t, 0, 1), 1 - np.abs(t), np.clip(t, 0, 1)][pos + 1]


def _lens(lin, s):
    if s.lens != "none":
        h, w = lin.shape[:2]
        out = np.zeros_like(lin)
        field = s.field if s.lens == "field" else 0.0
        for i in (-1, 0, 1):
            for j in (-1, 0, 1):
                k = _psf(s.blur, s.halo, field, float(j), float(i))
                blurred = cv2.filter2D(lin, -1, cv2.flip(k, -1), borderType=cv2.BORDER_REFLECT_101)
                out += blurred * (_hat(i, h)[:, None] * _hat(j, w)[None, :])[:, :, None]
        lin = out
    if s.lateral > 0:
        h, w = lin.shape[:2]
        cy, cx = (h - 1) / 2.0, (w - 1) / 2.0
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        chans = [lin[:, :, 1]]
        for c, m in ((0, 1 + s.lateral), (2, 1 - s.lateral)):
            mx = (cx + (xx - cx) / m).astype(np.float32)
            my = (cy + (yy - cy) / m).astype(np.float32)
            chans.insert(c, cv2.remap(np.ascontiguousarray(lin[:, :, c]), mx, my, cv2.INTER_CUBIC,
                                      borderMode=cv2.BORDER_REFLECT_101))
        lin = np.dstack(chans)
    return lin


def _olpf(lin, split):
    """Four dots at (+-d, +-d), d = split (sensor pitches) = split photograph pixels each side."""
    if split <= 0:
        return lin
    d = float(split)  # half the split in photograph pixels: split x 2 / 2
    n = int(np.ceil(d)) + 1
    k = np.zeros(2 * n + 1, np.float32)
    for pos in (-d, d):
        lo = int(np.floor(pos))
        f = pos - lo
        k[n + lo] += 0.5 * (1 - f)
        k[n + lo + 1] += 0.5 * f
    return cv2.sepFilter2D(lin, -1, k, k, borderType=cv2.BORDER_REFLECT_101)


# ------------------------------------------------------------------ pixel aperture

def _aperture_taps(fill, spread):
    """Weights of photograph pixels 2i - 3 .. 2i + 4 in output pixel i: a box of width
    fill x 2 centred on 2i + 1, smoothed by the microlens' focus spread, integrated over each
    photograph pixel."""
    x = np.linspace(-4, 4, 8 * 64, endpoint=False) + 1 / 128  # sample centres, relative to 2i + 1
    half = fill  # half width in photograph pixels (fill x 2 / 2)
    if spread > 0:
        a = 0.5 * (special.erf((x + half) / (np.sqrt(2) * spread)) - special.erf((x - half) / (np.sqrt(2) * spread)))
    else:
        a = (np.abs(x) < half).astype(np.float64)
    w = a.reshape(8, 64).sum(1)
    return (w / w.sum()).astype(np.float32)


def _integrate(lin, fill, spread):
    w = _aperture_taps(fill, spread)
    for axis in (0, 1):
        n = lin.shape[axis] // 2
        pad = [(0, 0)] * lin.ndim
        pad[axis] = (3, 4)
        p = np.pad(lin, pad, mode="reflect")
        acc = np.zeros_like(np.take(p, np.arange(0, 2 * n, 2), axis=axis))
        for j in range(8):
            acc += w[j] * np.take(p, np.arange(j, j + 2 * n, 2), axis=axis)
        lin = acc
    return lin


def _burst(lin, s, geo):
    if s.frames <= 1:
        return lin
    shifts = geo.normal(0.0, s.jitter, (s.frames, 2))
    shifts -= shifts.mean(0)
    h, w = lin.shape[:2]
    out = np.zeros_like(lin)
    for dy, dx in shifts:
        m = np.float32([[1, 0, dx], [0, 1, dy]])
        out += cv2.warpAffine(lin, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT_101)
    return out / s.frames


# ------------------------------------------------------------------ colour filter and sensor

_SENS = np.array([0.55, 1.0, 0.7], np.float32)  # raw sensitivity of red, green, blue


def _sites(cfa, h, w):
    """Channel of each site: 0 red, 1 green, 2 blue, 3 white; and the phase-detection sites."""
    yy, xx = np.mgrid[0:h, 0:w]
    pd = np.zeros((h, w), bool)
    if cfa == "rgbw":
        tile = np.array([[3, 2, 3, 1], [2, 3, 1, 3], [3, 1, 3, 0], [1, 3, 0, 3]])
        ch = tile[yy % 4, xx % 4]
    else:
        ch = np.where(yy % 2 == 0, np.where(xx % 2 == 0, 0, 1), np.where(xx % 2 == 0, 1, 2))
        if cfa == "pdaf":  # a left- and a right-shielded pixel on blue sites of every 8 x 8 block
            pd = (yy % 8 == 5) & ((xx % 8 == 1) | (xx % 8 == 5))
    return ch, pd


def _mosaic(rgb, ch):
    white = rgb.mean(2)
    full = np.dstack([rgb * _SENS, white])
    return np.take_along_axis(full, ch[:, :, None], 2)[:, :, 0]


def _neighbour_estimate(raw, mask):
    """For every site, the mean of the same-filter sites around it (5 x 5, itself left out)."""
    ring = np.ones((5, 5), np.float32)
    ring[2, 2] = 0
    num = cv2.filter2D((raw * mask).astype(np.float32), -1, ring, borderType=cv2.BORDER_REFLECT_101)
    den = cv2.filter2D(mask.astype(np.float32), -1, ring, borderType=cv2.BORDER_REFLECT_101)
    return num / np.maximum(den, 1e-6)


def _sensor(raw, ch, pd, s, rng, noise, salt=0):
    """raw (full scale 1) -> the ADC's black-subtracted signal, full scale 1, after defect
    correction (hot pixels and the phase-detection pixels)."""
    h, w = raw.shape
    n = s.frames
    sig = raw.copy()
    sig[pd] *= 0.5  # half shielded
    if noise:
        fixed = np.random.default_rng([h, w, 2026, salt])  # the sensor's own pattern, the same in every frame
        gain = 1 + s.prnu * fixed.standard_normal((h, w)).astype(np.float32)
        hot = (fixed.uniform(size=(h, w)) < s.hot) * fixed.exponential(0.08, (h, w))
        fs = s.photons if s.photons > 0 else 1e4
        e = sig * gain * fs  # mean electrons per frame
        dark_e = s.dark + hot * fs
        if s.photons > 0:
            e = rng.poisson(np.maximum(e + dark_e, 0) * n) / n - s.dark
        else:
            e = e + hot * fs
        rd = s.read * rng.standard_normal((h, w)) + s.row * s.read * rng.standard_normal((h, 1))
        e = e + rd / np.sqrt(n)
        sig = (e / fs).astype(np.float32)
    if s.bits:
        step = 1.0 / (2 ** s.bits - 1)
        sig = np.round(sig / step) * step
    sig = sig.astype(np.float32)
    if not (pd.any() or s.hot > 0):
        return sig
    # Defect correction: every phase-detection pixel, and pixels far above their neighbours.
    est = np.zeros_like(sig)
    top = np.zeros_like(sig)
    ring = np.ones((5, 5), np.uint8)
    ring[2, 2] = 0
    for c in range(4):
        m = (ch == c) & ~pd
        if m.any():
            est = np.where(ch == c, _neighbour_estimate(sig, m), est)
            top = np.where(ch == c, cv2.dilate(np.where(m, sig, -1e9).astype(np.float32), ring), top)
    sigma = _raw_sigma(s, np.maximum(est, 0))
    bad = pd | (sig > top + 4 * sigma + 0.03)
    return np.where(bad, est, sig).astype(np.float32)


def _raw_sigma(s, level):
    """The calibration's raw noise at a signal level (full scale 1), one merged frame."""
    fs = s.photons if s.photons > 0 else 1e4
    shot = level / fs if s.photons > 0 else 0.0
    return np.sqrt(shot / s.frames + ((s.read ** 2 + s.dark) / s.frames) / fs ** 2 + 1e-12)


# ------------------------------------------------------------------ demosaicking

def _conv(p, k):
    return cv2.filter2D(p.astype(np.float32), -1, np.asarray(k, np.float32), borderType=cv2.BORDER_REFLECT_101)


_K_RB = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], np.float32) / 4
_K_G = np.array([[0, 1, 0], [1, 4, 1], [0, 1, 0]], np.float32) / 4


def _alleysson(cfa, ch):
    """Luminance by a 5 x 5 low-pass of the mosaic, chrominance as the modulated rest,
    interpolated per channel (Alleysson, Susstrunk and Herault 2005)."""
    f = np.array([[-2, 3, -6, 3, -2], [3, 4, 2, 4, 3], [-6, 2, 48, 2, -6], [3, 4, 2, 4, 3], [-2, 3, -6, 3, -2]],
                 np.float32) / 64
    lum = _conv(cfa, f)
    chroma = cfa - lum
    out = [lum + _conv(chroma * (ch == c), _K_G if c == 1 else _K_RB) for c in range(3)]
    return np.dstack(out)


def _ahd(cfa, ch):
    """Adaptive homogeneity-directed demosaicking (Hirakawa and Parks 2005): a horizontal and a
    vertical interpolation, each pixel from the one whose neighbourhood is the more homogeneous
    in luma and chroma."""
    g_site = ch == 1
    kh = np.array([[-1, 2, 2, 2, -1]], np.float32) / 4
    cands = []
    for k in (kh, kh.T):
        g = np.where(g_site, cfa, _conv(cfa, k))
        planes = []
        for c in (0, 2):
            m = (ch == c).astype(np.float32)
            diff = _conv((cfa - g) * m, _K_RB) / np.maximum(_conv(m, _K_RB), 1e-6)
            planes.append(g + diff)
        cands.append(np.dstack([planes[0], g, planes[1]]))
    yuv = []
    for im in cands:
        e = _encode(im) / 255.0
        y = e @ np.float32([0.299, 0.587, 0.114])
        yuv.append((y, e[:, :, 0] - y, e[:, :, 2] - y))

    def diffs(p, axis):
        return [np.abs(p - np.roll(p, s, axis)) for s in (1, -1)]

    hl, vl = diffs(yuv[0][0], 1), diffs(yuv[1][0], 0)
    eps_l = np.minimum(np.maximum(*hl), np.maximum(*vl))
    hc = [np.hypot(a, b) for a, b in zip(diffs(yuv[0][1], 1), diffs(yuv[0][2], 1))]
    vc = [np.hypot(a, b) for a, b in zip(diffs(yuv[1][1], 0), diffs(yuv[1][2], 0))]
    eps_c = np.minimum(np.maximum(*hc), np.maximum(*vc))
    homog = []
    for y, u, v in yuv:
        count = np.zeros_like(y)
        for ax in (0, 1):
            for s in (1, -1):
                dl = np.abs(y - np.roll(y, s, ax))
                dc = np.hypot(u - np.roll(u, s, ax), v - np.roll(v, s, ax))
                count += ((dl <= eps_l) & (dc <= eps_c)).astype(np.float32)
        homog.append(cv2.boxFilter(count, -1, (3, 3), borderType=cv2.BORDER_REFLECT_101))
    hmask = (homog[0] > homog[1])[:, :, None]
    tie = (homog[0] == homog[1])[:, :, None]
    return np.where(tie, 0.5 * (cands[0] + cands[1]), np.where(hmask, cands[0], cands[1]))


def _rgbw(raw, ch):
    """White at every site (from the direction with the smaller difference), then each colour
    as its difference from white, interpolated from its sparse sites."""
    wsite = ch == 3
    lr = 0.5 * (np.roll(raw, 1, 1) + np.roll(raw, -1, 1))
    ud = 0.5 * (np.roll(raw, 1, 0) + np.roll(raw, -1, 0))
    dh = np.abs(np.roll(raw, 1, 1) - np.roll(raw, -1, 1))
    dv = np.abs(np.roll(raw, 1, 0) - np.roll(raw, -1, 0))
    wgt = dv / np.maximum(dh + dv, 1e-6)
    white = np.where(wsite, raw, wgt * lr + (1 - wgt) * ud)
    g = np.exp(-0.5 * (np.arange(-4, 5) / 1.6) ** 2).astype(np.float32)
    k = np.outer(g, g)
    planes = []
    for c in range(3):
        m = (ch == c).astype(np.float32)
        d = _conv((raw - white) * m, k) / np.maximum(_conv(m, k), 1e-6)
        planes.append(white + d)
    return np.dstack(planes)


def _demosaic(raw, ch, s):
    wb = raw / np.append(_SENS, 1.0)[ch]  # white balance on the mosaic, before interpolation
    if s.cfa == "rgbw":
        return _rgbw(wb, ch)
    return _alleysson(wb, ch) if s.demosaic == "alleysson" else _ahd(wb, ch)


# ------------------------------------------------------------------ ISP

_TO_Y = np.float32([0.299, 0.587, 0.114])


def _local_tone(lin, t):
    if t <= 0:
        return lin
    y = np.maximum(lin @ _TO_Y, 1e-4).astype(np.float32)
    ly = np.log2(y)
    base = cv2.bilateralFilter(ly, 9, 1.0, 6.0)
    mid = float(np.mean(base))
    gain = np.exp2(-t * (base - mid))
    return lin * gain[:, :, None]


def _sigma8(s):
    """The calibrated noise in 8-bit units at mid-grey (0.18 linear), after the sRGB slope."""
    if s.photons <= 0 and s.read <= 0:
        return 0.0
    slope = 255 * 1.055 / 2.4 * 0.18 ** (1 / 2.4 - 1)
    return float(_raw_sigma(s, 0.18)) * slope


def _dct_denoise(y, sigma):
    """Sliding 8 x 8 DCT hard thresholding at 2.7 sigma, blocks every 4 pixels, averaged."""
    h, w = y.shape
    p = np.pad(y, ((4, 4 + (-h) % 4), (4, 4 + (-w) % 4)), mode="reflect")
    hh, ww = p.shape
    blocks = np.lib.stride_tricks.sliding_window_view(p, (8, 8))[::4, ::4]
    coef = sfft.dctn(blocks, axes=(2, 3), norm="ortho")
    keep = np.abs(coef) > 2.7 * sigma
    keep[:, :, 0, 0] = True
    rec = sfft.idctn(coef * keep, axes=(2, 3), norm="ortho")
    acc = np.zeros((hh // 4, ww // 4, 4, 4), np.float64)
    nb_y, nb_x = rec.shape[:2]
    for qy in (0, 1):
        for qx in (0, 1):
            acc[qy:qy + nb_y, qx:qx + nb_x] += rec[:, :, 4 * qy:4 * qy + 4, 4 * qx:4 * qx + 4]
    out = acc.transpose(0, 2, 1, 3).reshape(hh, ww) / 4.0
    return out[4:4 + h, 4:4 + w].astype(np.float32)


def _diffusion(y, sigma, steps=6):
    """Perona-Malik diffusion with the edge threshold at 2 sigma."""
    k = max(2.0 * sigma, 1e-3)
    u = y.astype(np.float32).copy()
    for _ in range(steps):
        flow = 0
        for ax in (0, 1):
            for sh in (1, -1):
                d = np.roll(u, sh, ax) - u
                flow = flow + d / (1 + (d / k) ** 2)
        u = u + 0.2 * flow
    return u


def _ycc(rgb):
    y = rgb @ _TO_Y
    return y, rgb[:, :, 2] - y, rgb[:, :, 0] - y


def _rgb(y, cb, cr):
    r = y + cr
    b = y + cb
    g = (y - 0.299 * r - 0.114 * b) / 0.587
    return np.dstack([r, g, b])


def _denoise(img, s):
    sigma = _sigma8(s) * s.strength
    if s.denoise == "none" or sigma <= 0:
        return img
    y, cb, cr = _ycc(img)
    y = _dct_denoise(y, sigma) if s.denoise == "dct" else _diffusion(y, sigma)
    cs = 1.0 + 0.1 * sigma
    cb = cv2.GaussianBlur(cb.astype(np.float32), (0, 0), cs)
    cr = cv2.GaussianBlur(cr.astype(np.float32), (0, 0), cs)
    return _rgb(y, cb, cr)


def _soft_core(d, t):
    return d * d * d / (d * d + t * t)


def _sharpen(img, s):
    if s.sharpen <= 0:
        return img
    y = (img @ _TO_Y).astype(np.float32)
    if s.sharpen_kind == "pyramid":
        g1 = cv2.GaussianBlur(y, (0, 0), 1.0)
        g2 = cv2.GaussianBlur(y, (0, 0), 2.0)
        t = 1.0 + 0.5 * _sigma8(s)
        delta = s.sharpen * (_soft_core(y - g1, t) + 0.5 * _soft_core(g1 - g2, t))
    else:
        base = cv2.bilateralFilter(y, 7, 20.0, 2.0)
        delta = s.sharpen * (y - base)
    return img + delta[:, :, None]


def _chroma_cosited(u8):
    """Chroma sub-sampled 2 x 2 at the even sites by a [1 2 1] filter and restored bilinearly."""
    rgb = u8.astype(np.float32)
    y, cb, cr = _ycc(rgb)
    h, w = y.shape
    k = np.float32([0.25, 0.5, 0.25])
    out = []
    for p in (cb, cr):
        small = cv2.sepFilter2D(p.astype(np.float32), -1, k, k, borderType=cv2.BORDER_REFLECT_101)[::2, ::2]
        # bilinear back: samples at the even sites
        up = np.zeros((h, w), np.float32)
        sp = np.pad(small, ((0, 1), (0, 1)), mode="edge")
        up[0::2, 0::2] = sp[:-1, :-1][: (h + 1) // 2, : (w + 1) // 2]
        up[0::2, 1::2] = (0.5 * (sp[:-1, :-1] + sp[:-1, 1:]))[: (h + 1) // 2, : w // 2]
        up[1::2, 0::2] = (0.5 * (sp[:-1, :-1] + sp[1:, :-1]))[: h // 2, : (w + 1) // 2]
        up[1::2, 1::2] = (0.25 * (sp[:-1, :-1] + sp[1:, :-1] + sp[:-1, 1:] + sp[1:, 1:]))[: h // 2, : w // 2]
        out.append(up)
    return np.clip(np.round(_rgb(y, *out)), 0, 255).astype(np.uint8)


def _compress(u8, s):
    if s.codec == "none":
        return u8
    if s.codec == "jpeg":
        buf = io.BytesIO()
        Image.fromarray(_chroma_cosited(u8)).save(buf, "JPEG", quality=int(s.quality), subsampling=0)
        return np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB"))
    bgr = np.ascontiguousarray(u8[:, :, ::-1])
    if s.codec == "webp":
        ok, data = cv2.imencode(".webp", bgr, [cv2.IMWRITE_WEBP_QUALITY, int(s.quality)])
        ext = data
    else:
        ok, ext = cv2.imencode(".jp2", bgr, [cv2.IMWRITE_JPEG2000_COMPRESSION_X1000, int(s.quality)])
    if not ok:
        raise RuntimeError(f"{s.codec} encoding failed")
    return np.ascontiguousarray(cv2.imdecode(ext, cv2.IMREAD_COLOR)[:, :, ::-1])


# ------------------------------------------------------------------ the frame

def render(hr_rgb, s, seed, noise=True):
    h, w = hr_rgb.shape[:2]
    if h % 2 or w % 2:
        raise ValueError("the photograph's sides must be even")
    geo = np.random.default_rng([int(seed), 1])
    rng = np.random.default_rng([int(seed), 2])
    lin = _olpf(_lens(_decode(hr_rgb), s), s.olpf)
    lin = _burst(_integrate(lin, s.fill, s.focus), s, geo)
    if s.cfa == "none":
        ch = np.ones(lin.shape[:2], np.int64)
        # three full planes (a sensor behind a colour splitter), each with its own pattern
        rgb = np.dstack([_sensor(lin[:, :, c] * _SENS[c], ch, np.zeros(ch.shape, bool), s, rng, noise, c)
                         for c in range(3)]) / _SENS
    else:
        ch, pd = _sites(s.cfa, *lin.shape[:2])
        rgb = _demosaic(_sensor(_mosaic(lin, ch), ch, pd, s, rng, noise), ch, s)
    if s.tone == "filmic":
        rgb = _filmic(np.clip(rgb, 0, None))
    rgb = _local_tone(rgb, s.local)
    img = _sharpen(_denoise(_encode(rgb), s), s)
    u8 = np.clip(np.round(img), 0, 255).astype(np.uint8)
    return np.ascontiguousarray(_compress(u8, s))


def render_with_level(hr_rgb, s, seed):
    lr = render(hr_rgb, s, seed)
    clean = render(hr_rgb, s, seed, noise=False)
    return lr, float(np.std(lr.astype(np.float64) - clean.astype(np.float64)))
