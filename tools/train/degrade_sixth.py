"""Generator F of RGB x2 frames (written as a validation set; trained on once a newer one took
that place): a tele camera with a quad-Bayer sensor,
described by a lens test's MTF, its readout electronics and a phone ISP that merges a burst,
with stages and code of its own (the other RGB generators: A degrade_wide.py, B
degrade_alt.py, C degrade_third.py, D degrade_fourth.py, E degrade_fifth.py).

Stable API (numpy in, numpy out):

    draw(mode, rng)                    -> Capture of one frame drawn over the wide range of mode
    centre(mode, **changes)            -> the mode's typical frame with some fields changed
    table(mode)                        -> [(axis, label, Capture)]: one axis at a time around
                                          the typical frame (the evaluation's table), the last
                                          row ("clean", "binned") the photograph 2 x 2 binned
    render(hr_rgb, c, seed, noise=True) -> uint8 RGB of half the size, registered to the
                                          photograph (output pixel i covers pixels 2i, 2i + 1)
    render_with_level(hr_rgb, c, seed) -> (frame, noise level): the standard deviation (8-bit
                                          units) of the noise the frame holds, against the same
                                          frame rendered without noise

Deterministic for a seed: the burst's geometry and the sensor's fixed patterns come from one
stream, the noise of each read from another, so the frame without noise (no shot, read, banding
or column-channel noise; the ADC's rounding, the clamp error and the sub-pixel gains kept) has the
same geometry and the same ghost-rejection weights up to the noise's effect on them.

The camera, in order (linear light until the tone curve):
- the lens as a lens test reports it: an MTF in the frequency domain, 2^-(f / MTF50)^p (p
  sets how long the PSF's tails are), times the diffraction OTF of a circular aperture (the
  f-number as lambda N / pitch, averaged over each colour's band of wavelengths), plus a
  veiling glare (a share of the light spread some 40 pixels); its MTF50 falls towards the
  corners and, for a decentred element, across the frame along a tilt direction (the frame is
  blended from a few MTF levels by the local MTF50); every OTF is real, so nothing moves;
- lens shading (a cos^4-like fall-off towards the corners), undone by the ISP's gain map, so
  that the noise grows towards the corners;
- a burst: the reference frame, and frames offset by their alignment residual (zero mean over
  the burst), in which a moving object (a soft ellipse) is displaced further in each frame;
- the colour filter: a quad-Bayer sensor (2 x 2 cells of one colour) at the photograph's pitch,
  binned 2 x 2 in charge (one read) or in the digital domain (four reads summed), giving a
  Bayer frame; the quad-Bayer sensor at the frame's pitch read in full; a Bayer or an X-Trans
  6 x 6 filter; a stacked three-layer sensor (every colour at every site, with broad, overlapping
  spectral responses the colour matrix undoes); or none. Charge diffusing into the four
  neighbours (crosstalk, across colours) and the quad cells' sub-pixel gain mismatch (a shared
  microlens);
- the readout: photon shot noise, read noise with heavy tails (Student's t), banding (row
  offsets correlated over several rows, as a rolling shutter's readout drifts), two column
  ADC channels (even and odd columns) with their own offset and gain, an ADC of 10 or 12
  bits above a black level, and a black-level clamp error per colour (the optical black's
  estimate off by a few DN) before the ISP clips what falls below zero;
- the burst merged on the raw mosaic with ghost rejection: each frame weighed per pixel by how
  far its locally averaged difference from the reference lies outside the calibrated noise;
- demosaicking: gradient-weighted colour differences over four directions (GBTF-like; Bayer
  frames only, other filters get Freeman's), bilinear with a median on the colour differences
  (Freeman), or normalised convolution of green and of the colour differences (both for any
  filter: the quad-Bayer frame read in full and X-Trans too);
- white balance, the colour matrix (the stacked sensor's inverse), the tone through a 14-bit
  LUT: the sRGB curve or a pure 2.2 gamma, with an optional S-shaped contrast curve (monotone
  cubic through control points);
- the ISP's denoising from the calibrated noise profile (signal dependent, with the shading
  gain): a locally adaptive Wiener filter (Lee) or Lee's sigma filter on luma, a median on
  chroma; a saturation gain; sharpening by a regularised (Wiener) deconvolution of a Gaussian
  on luma or a high-pass layer blended in overlay mode;
- compression by Pillow's JPEG with a camera's own quantisation tables at 4:2:2, or such a
  JPEG re-encoded at Annex K tables at 4:2:0 (a sharing app's recompression), or none.

TeleQuad's typical frame: MTF50 0.60 (Gaussian-like, corner 0.8, decentred 0.1), glare 0.5 %,
shading 0.4, three frames merged (residual 0.06), full colour at every site (the quad-Bayer frame
binned in charge or in the digital domain, Bayer, X-Trans and the stacked sensor are rows of the
table), 8 000 electrons and read noise 2.2, Wiener denoising (0.5), deconvolution sharpening 0.3,
the camera's JPEG at 96. TeleRemosaic's: MTF50 0.26 (p 1.5, corner 0.65, decentred 0.2),
diffraction at 1.8 pitches, one frame of the quad-Bayer sensor read in full at 520 electrons and
read noise 2.8 (Student t with 5 degrees, banding 0.3, column channels 0.25, clamp error 1 DN),
normalised convolution, sigma filter (0.7), overlay sharpening 0.7, the camera's JPEG 95
re-encoded at 85. Bicubic x2 of them is 32.5 and 26.2 dB from the 21 validation photographs.
"""

from dataclasses import dataclass, replace
import io

import cv2
import numpy as np
from PIL import Image
from scipy import interpolate, ndimage


@dataclass(frozen=True)
class Capture:
    # lens
    mtf50: float = 0.60         # MTF50 on axis, cycles per photograph pixel (0: no lens blur)
    shape: float = 2.0          # MTF(f) = 2^-(f / mtf50)^shape: 2 a Gaussian PSF, 1 long tails
    corner: float = 0.8         # MTF50 at the corner, a share of the axis's
    decentre: float = 0.1       # MTF50 lost across the frame along the tilt direction (share)
    tilt: float = 30.0          # the tilt direction, degrees
    fnum: float = 0.0           # lambda N / pitch at 550 nm, photograph pixels (0: no diffraction)
    glare: float = 0.005        # share of the light in the veiling glare
    shading: float = 0.4        # light lost at the corners (undone by the ISP's gain)
    # burst
    frames: int = 3             # frames merged
    residual: float = 0.06      # alignment residual, rms photograph pixels
    ghost: float = 0.0          # a moving object's displacement per frame, photograph pixels
    reject: float = 3.0         # ghost rejection threshold, x the calibrated noise
    # sensor
    cfa: str = "none"           # quad | bayer | xtrans | stacked | none
    binning: str = "charge"     # quad only: charge | digital (binned 2 x 2), or off (read in full)
    crosstalk: float = 0.01     # share of a pixel's charge going to each of its 4 neighbours
    subgain: float = 0.01       # quad cells' sub-pixel gain mismatch (rms)
    electrons: float = 8000.0   # electrons at full scale per (sub-)pixel (0: no shot noise)
    read: float = 2.2           # read noise, electrons rms
    tail: float = 0.0           # degrees of freedom of the read noise's Student t (0: Gaussian)
    banding: float = 0.1        # row offsets, x read noise
    columns: float = 0.1        # even / odd column channels' offset, x read noise
    clamp: float = 0.3          # black-level clamp error, DN at 10 bits (per colour, signed)
    bits: int = 10              # ADC bits (0: no quantisation)
    # ISP
    demosaic: str = "gbtf"      # gbtf | freeman | ncd
    tone: str = "srgb"          # srgb | gamma
    contrast: float = 0.0       # S-curve strength (0: none)
    denoise: str = "wiener"     # none | wiener | sigma
    strength: float = 0.5       # x the calibrated noise
    saturation: float = 1.05
    sharpen: float = 0.3        # amount (0: none)
    sharpen_kind: str = "deconv"  # deconv | overlay
    codec: str = "camera"       # none | camera | double
    quality: int = 96           # camera JPEG quality; double: the re-encoding's quality


_CENTRE = {
    "quad": Capture(),
    "remosaic": Capture(mtf50=0.26, shape=1.5, corner=0.65, decentre=0.2, fnum=1.8, glare=0.015, shading=0.5,
                        frames=1, residual=0.0, cfa="quad", binning="off", crosstalk=0.03, subgain=0.02,
                        electrons=520.0, read=2.8, tail=5.0, banding=0.3, columns=0.25, clamp=1.0, demosaic="ncd",
                        denoise="sigma", strength=0.7, saturation=1.1, sharpen=0.7, sharpen_kind="overlay",
                        codec="double", quality=85),
}

_CLEAN = Capture(mtf50=0.0, decentre=0.0, fnum=0.0, glare=0.0, shading=0.0, frames=1, residual=0.0, cfa="none",
                 crosstalk=0.0, subgain=0.0, electrons=0.0, read=0.0, banding=0.0, columns=0.0, clamp=0.0, bits=0,
                 denoise="none", saturation=1.0, sharpen=0.0, codec="none")


def centre(mode, **changes):
    return replace(_CENTRE[mode], **changes)


def _pick(rng, options):
    names = [o for o, _ in options]
    p = np.array([w for _, w in options], np.float64)
    return names[int(rng.choice(len(names), p=p / p.sum()))]


def _log_uniform(rng, lo, hi):
    return float(np.exp(rng.uniform(np.log(lo), np.log(hi))))


def draw(mode, rng):
    q = mode == "quad"
    cfa = _pick(rng, [("quad", 0.55), ("bayer", 0.2), ("xtrans", 0.1), ("stacked", 0.1), ("none", 0.05)] if q else
                [("quad", 0.5), ("bayer", 0.25), ("xtrans", 0.1), ("stacked", 0.1), ("none", 0.05)])
    binning = (_pick(rng, [("charge", 0.65), ("digital", 0.35)]) if q else "off") if cfa == "quad" else "charge"
    bayer_like = cfa == "bayer" or (cfa == "quad" and binning != "off")
    demosaic = _pick(rng, [("gbtf", 0.5), ("freeman", 0.3), ("ncd", 0.2)] if bayer_like else
                     [("freeman", 0.4), ("ncd", 0.6)])
    codec = _pick(rng, [("none", 0.25), ("camera", 0.45), ("double", 0.3)])
    frames = int(rng.choice([1, 2, 3, 5, 8])) if q else int(rng.choice([1, 1, 1, 2, 3]))
    return Capture(
        mtf50=float(0.0 if rng.uniform() < 0.08 else rng.uniform(0.14, 0.45)), shape=float(rng.uniform(1.0, 2.0)),
        corner=float(rng.uniform(0.45, 1.0)), decentre=float(0.0 if rng.uniform() < 0.5 else rng.uniform(0.0, 0.5)),
        tilt=float(rng.uniform(0.0, 360.0)), fnum=float(0.0 if rng.uniform() < 0.2 else rng.uniform(1.0, 4.0)),
        glare=float(rng.uniform(0.0, 0.06)), shading=float(rng.uniform(0.0, 0.75)),
        frames=frames, residual=float(rng.uniform(0.0, 0.2)),
        ghost=float(0.0 if rng.uniform() < 0.6 else rng.uniform(1.0, 6.0)), reject=float(rng.uniform(2.0, 4.0)),
        cfa=cfa, binning=binning, crosstalk=float(rng.uniform(0.0, 0.06)), subgain=float(rng.uniform(0.0, 0.04)),
        electrons=((0.0 if rng.uniform() < 0.12 else _log_uniform(rng, 1500, 20000)) if q else
                   _log_uniform(rng, 250, 4000)),
        read=float(rng.uniform(1.0, 4.0) if q else rng.uniform(1.5, 6.0)),
        tail=float(0.0 if rng.uniform() < 0.5 else rng.uniform(3.0, 10.0)), banding=float(rng.uniform(0.0, 0.6)),
        columns=float(rng.uniform(0.0, 0.5)), clamp=float(rng.uniform(0.0, 3.0)), bits=int(rng.choice([10, 12])),
        demosaic=demosaic, tone=_pick(rng, [("srgb", 0.75), ("gamma", 0.25)]),
        contrast=float(0.0 if rng.uniform() < 0.6 else rng.uniform(0.0, 0.4)),
        denoise=_pick(rng, [("none", 0.35), ("wiener", 0.35), ("sigma", 0.3)] if q else
                      [("none", 0.15), ("wiener", 0.45), ("sigma", 0.4)]),
        strength=float(rng.uniform(0.5, 1.3)), saturation=float(rng.uniform(0.95, 1.3)),
        sharpen=float(0.0 if rng.uniform() < (0.3 if q else 0.15) else rng.uniform(0.1, 1.5)),
        sharpen_kind=_pick(rng, [("deconv", 1), ("overlay", 1)]), codec=codec,
        quality={"none": 0, "camera": int(rng.integers(75, 98)), "double": int(rng.integers(70, 92))}[codec])


def table(mode):
    """(axis, label, Capture) rows: one axis changed at a time from the mode's typical frame."""
    q = mode == "quad"
    c = lambda **kw: centre(mode, **kw)  # noqa: E731
    rows = [("centre", "typical", c())]
    rows += [("lens", lab, c(**kw)) for lab, kw in
             [("none", dict(mtf50=0.0, fnum=0.0, glare=0.0)), ("MTF50 0.16", dict(mtf50=0.16)),
              ("long tails p 1.0", dict(shape=1.0)), ("decentred 0.5", dict(decentre=0.5)),
              ("diffraction f 4", dict(fnum=4.0)), ("glare 0.06", dict(glare=0.06))]]
    rows += [("shading", "0.75", c(shading=0.75))]
    rows += [("burst", lab, c(**kw)) for lab, kw in
             ([("1 frame", dict(frames=1)), ("8 frames, ghost 4", dict(frames=8, ghost=4.0, residual=0.15))] if q else
              [("3 frames, ghost 4", dict(frames=3, ghost=4.0, residual=0.15))])]
    quad = dict(cfa="quad", binning="charge")
    sensors = ([("quad, charge binning", quad), ("quad, digital binning", dict(quad, binning="digital")),
                ("bayer", dict(cfa="bayer")), ("x-trans", dict(cfa="xtrans", demosaic="ncd")),
                ("stacked", dict(cfa="stacked"))] if q else
               [("bayer", dict(cfa="bayer", demosaic="gbtf")), ("x-trans", dict(cfa="xtrans")),
                ("stacked", dict(cfa="stacked")), ("none", dict(cfa="none"))])
    rows += [("sensor", lab, c(**kw)) for lab, kw in sensors]
    rows += [("noise", lab, c(**kw)) for lab, kw in
             [("none", dict(electrons=0.0, read=0.0, banding=0.0, columns=0.0)),
              ("low light" if q else "very low light", dict(electrons=1200.0 if q else 250.0, read=3.5 if q else 4.0)),
              ("readout: tails, banding, columns", dict(tail=3.0, banding=0.8, columns=0.8)),
              ("black clamp 3 DN", dict(clamp=3.0))]]
    rows += [("demosaic", lab, c(demosaic=lab)) for lab in ("freeman",)] if not q else \
        [("demosaic", "quad binned, " + lab, c(demosaic=lab, **quad)) for lab in ("freeman", "ncd")]
    rows += [("tone", lab, c(**kw)) for lab, kw in
             [("gamma 2.2", dict(tone="gamma")), ("S-curve 0.4", dict(contrast=0.4))]]
    rows += [("denoise", lab, c(denoise=lab)) for lab in ("none", "sigma" if q else "wiener")]
    rows += [("sharpening", lab, c(**kw)) for lab, kw in
             [("none", dict(sharpen=0.0)), ("deconv 1.2", dict(sharpen=1.2, sharpen_kind="deconv")),
              ("overlay 1.2", dict(sharpen=1.2, sharpen_kind="overlay"))]]
    rows += [("compression", lab, c(**kw)) for lab, kw in
             [("none", dict(codec="none")), ("camera 75 (4:2:2)", dict(codec="camera", quality=75)),
              ("recompressed 70", dict(codec="double", quality=70))]]
    # The do-no-harm frame: the photograph 2 x 2 binned (linear light), nothing else.
    rows += [("clean", "binned", _CLEAN)]
    return rows[:1] + [r for r in rows[1:] if r[2] != rows[0][2]]


# ------------------------------------------------------------------ light and tone

def _to_linear(u8):
    v = u8.astype(np.float32) / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4).astype(np.float32)


def _srgb(x):
    x = np.clip(x, 0.0, 1.0)
    return np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)


_LUT_IN = np.linspace(0.0, 1.0, 1 << 14, dtype=np.float64)


def _tone_lut(c):
    """The camera's tone table over 14-bit linear input, 0..1 output (an S-curve through
    control points by a monotone cubic)."""
    y = _srgb(_LUT_IN) if c.tone == "srgb" else np.power(_LUT_IN, 1 / 2.2)
    if c.contrast > 0:
        k = 0.12 * c.contrast
        xs = np.array([0.0, 0.2, 0.5, 0.8, 1.0])
        ys = np.array([0.0, 0.2 - k, 0.5, 0.8 + k, 1.0])
        y = interpolate.PchipInterpolator(xs, ys)(y)
    return y.astype(np.float32)


def _apply_lut(lin, lut):
    return lut[np.clip(np.rint(lin * (len(lut) - 1)), 0, len(lut) - 1).astype(np.int32)]


def _lut_slope(lin, lut):
    """d tone / d linear at each value (for the noise profile through the curve)."""
    n = len(lut) - 1
    i = np.clip(np.rint(lin * n), 1, n - 1).astype(np.int32)
    step = 64
    lo, hi = np.clip(i - step, 0, n), np.clip(i + step, 0, n)
    return (lut[hi] - lut[lo]) * n / np.maximum(hi - lo, 1)


# ------------------------------------------------------------------ the lens

_BANDS = ((0.58, 0.61, 0.64), (0.51, 0.54, 0.57), (0.44, 0.46, 0.49))  # micrometres per colour


def _freqs(h, w):
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    return np.sqrt(fy * fy + fx * fx)


def _diffraction_otf(f, ratio):
    """Incoherent OTF of a circular aperture; ratio = lambda N / pitch (cut-off 1 / ratio)."""
    v = np.clip(f * ratio, 0.0, 1.0)
    return (2 / np.pi) * (np.arccos(v) - v * np.sqrt(1 - v * v))


def _otf(f, mtf50, c, ch):
    otf = np.ones_like(f) if mtf50 <= 0 else np.exp2(-np.power(f / mtf50, c.shape))
    if c.fnum > 0:
        otf = otf * np.mean([_diffraction_otf(f, c.fnum * lam / 0.54) for lam in _BANDS[ch]], axis=0)
    if c.glare > 0:
        otf = (1 - c.glare) * otf + c.glare * np.exp(-2 * (np.pi * 40.0 * f) ** 2)
    return otf


def _mtf50_map(h, w, c):
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    ny, nx = (yy - (h - 1) / 2) / (h / 2), (xx - (w - 1) / 2) / (w / 2)
    r2 = (nx * nx + ny * ny) / 2  # 1 at the corners
    t = np.deg2rad(c.tilt)
    along = (nx * np.cos(t) + ny * np.sin(t)) / np.sqrt(2)  # -1 .. 1 across the frame
    return c.mtf50 * (1 - (1 - c.corner) * r2) * (1 - c.decentre * (along + 1) / 2)


def _lens(lin, c):
    if c.mtf50 <= 0 and c.fnum <= 0 and c.glare <= 0:
        return lin
    h, w = lin.shape[:2]
    pad = 48
    big = np.pad(lin, ((pad, pad), (pad, pad), (0, 0)), mode="reflect")
    f = _freqs(*big.shape[:2])
    if c.mtf50 > 0:
        m = _mtf50_map(h, w, c)
        levels = np.linspace(float(m.min()), float(m.max()), 4) if m.max() - m.min() > 1e-4 else np.array([c.mtf50])
    else:
        m, levels = None, np.array([0.0])
    out = np.empty_like(lin)
    for ch in range(3):
        spec = np.fft.rfft2(big[:, :, ch])
        planes = [np.fft.irfft2(spec * _otf(f, lv, c, ch), s=big.shape[:2])[pad:pad + h, pad:pad + w]
                  for lv in levels]
        if len(planes) == 1:
            out[:, :, ch] = planes[0]
            continue
        pos = np.clip((m - levels[0]) / (levels[1] - levels[0]), 0, len(levels) - 1 - 1e-6)
        k = pos.astype(np.int32)
        frac = pos - k
        stack = np.stack(planes)
        out[:, :, ch] = np.take_along_axis(stack, k[None], 0)[0] * (1 - frac) + \
            np.take_along_axis(stack, k[None] + 1, 0)[0] * frac
    return np.clip(out, 0.0, None).astype(np.float32)


def _shading(h, w, amount):
    """Relative illumination: 1 on axis, 1 - amount at the corners (cos^4 of the field angle)."""
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    r2 = (((yy - (h - 1) / 2) / (h / 2)) ** 2 + ((xx - (w - 1) / 2) / (w / 2)) ** 2) / 2
    if amount <= 0:
        return np.ones((h, w), np.float32)
    t2 = (1 / np.sqrt(1 - amount) - 1) * r2  # tan^2 of the field angle, so the corner gets 1 - amount
    return (1 / (1 + t2) ** 2).astype(np.float32)


# ------------------------------------------------------------------ the burst

def _fourier_shift(img, dy, dx):
    h, w = img.shape[:2]
    pad = 24
    out = np.empty_like(img)
    for ch in range(img.shape[2]):
        p = np.pad(img[:, :, ch], pad, mode="reflect")
        hp, wp = p.shape
        rp = np.exp(-2j * np.pi * (np.fft.fftfreq(hp)[:, None] * dy + np.fft.rfftfreq(wp)[None, :] * dx))
        out[:, :, ch] = np.fft.irfft2(np.fft.rfft2(p) * rp, s=p.shape)[pad:pad + h, pad:pad + w]
    return np.clip(out, 0.0, None)


def _burst_scenes(lin, c, geo):
    """The scene as each frame of the burst saw it: the reference, then frames at their alignment
    residual (zero mean over the burst) with a moving object displaced further in each."""
    h, w = lin.shape[:2]
    n = max(1, c.frames)
    offs = geo.normal(0.0, c.residual, (n, 2)) if c.residual > 0 else np.zeros((n, 2))
    offs[0] = 0.0
    if n > 2:
        offs[1:] -= offs[1:].mean(axis=0)  # the reference's geometry is the burst's mean
    cy, cx = geo.uniform(0.3, 0.7) * h, geo.uniform(0.3, 0.7) * w
    ry, rx = geo.uniform(0.12, 0.25) * h, geo.uniform(0.12, 0.25) * w
    ang = geo.uniform(0, 2 * np.pi)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    obj = cv2.GaussianBlur(((((yy - cy) / ry) ** 2 + ((xx - cx) / rx) ** 2) <= 1).astype(np.float32), (0, 0), 3)
    scenes = [lin]
    for z in range(1, n):
        s = _fourier_shift(lin, *offs[z]) if np.abs(offs[z]).max() > 1e-6 else lin
        if c.ghost > 0:
            d = c.ghost * z
            moved = _fourier_shift(lin, offs[z][0] + d * np.sin(ang), offs[z][1] + d * np.cos(ang))
            s = s * (1 - obj[:, :, None]) + moved * obj[:, :, None]
        scenes.append(s.astype(np.float32))
    return scenes


# ------------------------------------------------------------------ the sensor

_XTRANS = np.array([[1, 1, 0, 1, 1, 2], [1, 1, 2, 1, 1, 0], [2, 0, 1, 0, 2, 1],
                    [1, 1, 2, 1, 1, 0], [1, 1, 0, 1, 1, 2], [0, 2, 1, 2, 0, 1]], np.int8)
_BAYER = np.array([[0, 1], [1, 2]], np.int8)
_SENS = np.array([0.6, 1.0, 0.75], np.float32)  # raw response of red, green, blue (white balance undoes it)
# A stacked sensor's three layers respond to red, green and blue light with broad overlap.
_STACK = np.array([[0.62, 0.30, 0.08], [0.28, 0.52, 0.20], [0.10, 0.33, 0.57]], np.float32)


def _colour_sites(c, h, w):
    """Colour index (0 R, 1 G, 2 B) of each site of the frame's mosaic, or None (full planes)."""
    if c.cfa in ("stacked", "none"):
        return None
    yy, xx = np.mgrid[0:h, 0:w]
    if c.cfa == "xtrans":
        return _XTRANS[yy % 6, xx % 6]
    if c.cfa == "quad" and c.binning == "off":
        return _BAYER[(yy // 2) % 2, (xx // 2) % 2]
    return _BAYER[yy % 2, xx % 2]  # Bayer, and the binned quad-Bayer frame


def _crosstalk(raw, a):
    if a <= 0:
        return raw
    k = np.array([[0, a, 0], [a, 1 - 4 * a, a], [0, a, 0]], np.float32)
    return cv2.filter2D(raw, -1, k, borderType=cv2.BORDER_REFLECT)


def _area(lin):
    h, w = lin.shape[:2]
    return lin.reshape(h // 2, 2, w // 2, 2, -1).mean(axis=(1, 3))


def _subgain_pattern(shape, amount, geo):
    """Gains of the four sub-pixels under each quad cell's microlens (one pattern for the sensor)."""
    g = 1 + amount * geo.standard_normal((2, 2))
    return np.tile(g.astype(np.float32), (shape[0] // 2 + 1, shape[1] // 2 + 1))[:shape[0], :shape[1]]


class _Readout:
    """The sensor's readout of one frame of raw signal (in units of full scale) to values in
    units of full scale after the ISP's black subtraction, with its random draws from rng."""

    def __init__(self, c, rng, noise, fixed):
        self.c, self.rng, self.noise, self.fixed = c, rng, noise, fixed

    def _read(self, shape, sigma):
        c, rng = self.c, self.rng
        if c.tail > 2:
            r = rng.standard_t(c.tail, shape) / np.sqrt(c.tail / (c.tail - 2))
        else:
            r = rng.standard_normal(shape)
        return sigma * r

    def electrons(self, sig, scale, reads):
        """Shot noise on sig x scale electrons, then reads x the read noise."""
        c = self.c
        e = sig * scale
        if self.noise and c.electrons > 0:
            e = self.rng.poisson(np.clip(e, 0, None).astype(np.float64)).astype(np.float32)
        if self.noise and c.read > 0:
            e = e + self._read(e.shape, c.read * np.sqrt(reads)).astype(np.float32)
        return e

    def digitise(self, e, scale):
        """Electrons to DN above the black level (banding, column channels, ADC), then the ISP's
        black subtraction with its clamp error; back in units of full scale."""
        c = self.c
        h, w = e.shape
        if self.noise and c.read > 0:
            if c.banding > 0:
                rows = ndimage.gaussian_filter1d(self.rng.standard_normal(h + 32), 3.0)[16:16 + h]
                e = e + (c.banding * c.read * rows / max(rows.std(), 1e-6))[:, None].astype(np.float32)
            if c.columns > 0:
                off, gain = self.fixed["columns"]
                e = e.copy()
                e[:, 1::2] = e[:, 1::2] * (1 + 0.004 * c.columns * gain) + c.columns * c.read * off
        full = 1023.0 if c.bits == 0 else float((1 << c.bits) - 1)
        black = 64.0 * full / 1023.0
        dn = e * ((full - black) / scale) + black
        if c.bits:
            dn = np.clip(np.rint(dn), 0, full)
        return dn, black, full

    def to_signal(self, dn, black, full, ch_map):
        """The ISP's black subtraction (off by the clamp error of each colour), clipped at 0."""
        err = np.asarray(self.fixed["clamp"], np.float32)[ch_map] * (full / 1023.0)
        return np.clip((dn - black - err) / (full - black), 0.0, None).astype(np.float32)


def _sense(scene, c, rd, sub):
    """One frame: the scene (linear RGB at the photograph's pitch) to the raw mosaic at half
    size (h, w) in units of full scale, and the colour of each site (None: three planes)."""
    h2, w2 = scene.shape[0] // 2, scene.shape[1] // 2
    scale = max(c.electrons, 1.0) if c.electrons > 0 else 20000.0
    if c.cfa == "quad" and c.binning in ("charge", "digital"):
        # Quad-Bayer at the photograph's pitch: cell (i, j) of 2 x 2 sub-pixels is LR pixel (i, j).
        yy, xx = np.mgrid[0:scene.shape[0], 0:scene.shape[1]]
        sites = _BAYER[(yy // 2) % 2, (xx // 2) % 2]
        mos = np.take_along_axis(scene * _SENS, sites[:, :, None].astype(np.int64), 2)[:, :, 0]
        mos = _crosstalk(mos, c.crosstalk) * sub
        if c.binning == "charge":
            e = rd.electrons(mos.reshape(h2, 2, w2, 2).sum(axis=(1, 3)), scale, 1)
            dn, black, full = rd.digitise(e, 4 * scale)
        else:
            e = rd.electrons(mos, scale, 1)
            dn, black, full = rd.digitise(e, scale)
            dn = dn.reshape(h2, 2, w2, 2).mean(axis=(1, 3))
        ch = _BAYER[np.arange(h2)[:, None] % 2, np.arange(w2)[None, :] % 2]
        return rd.to_signal(dn, black, full, ch) / _SENS[ch], ch
    lr = _area(scene)
    ch = _colour_sites(c, h2, w2)
    if ch is None:
        mix = _STACK if c.cfa == "stacked" else np.eye(3, dtype=np.float32)
        planes = lr @ (mix * _SENS[:, None]).T if c.cfa == "stacked" else lr * _SENS
        out = np.empty_like(planes)
        for k in range(3):
            e = rd.electrons(_crosstalk(np.ascontiguousarray(planes[:, :, k]), c.crosstalk), scale, 1)
            dn, black, full = rd.digitise(e, scale)
            out[:, :, k] = rd.to_signal(dn, black, full, np.full((h2, w2), k))
        if c.cfa == "stacked":
            return out @ np.linalg.inv(mix * _SENS[:, None]).T.astype(np.float32), None
        return out / _SENS, None
    mos = np.take_along_axis(lr * _SENS, ch[:, :, None].astype(np.int64), 2)[:, :, 0]
    mos = _crosstalk(mos, c.crosstalk)
    if c.cfa == "quad":
        mos = mos * sub
    e = rd.electrons(mos, scale, 1)
    dn, black, full = rd.digitise(e, scale)
    return rd.to_signal(dn, black, full, ch) / _SENS[ch], ch


def _raw_sigma(sig, c):
    """The calibrated noise of the raw signal (units of full scale) at signal sig, one frame."""
    scale = max(c.electrons, 1.0) if c.electrons > 0 else 20000.0
    n = 4.0 if (c.cfa == "quad" and c.binning in ("charge", "digital")) else 1.0
    reads = {"digital": 4.0}.get(c.binning, 1.0) if n == 4 else 1.0
    shot = np.clip(sig, 0, None) * n * scale if c.electrons > 0 else 0.0
    var = shot + reads * c.read ** 2 * (1 + c.banding ** 2)
    return np.sqrt(var) / (n * scale)


def _merge(raws, c):
    """Burst merge on the raw mosaic: each frame weighed per pixel by its locally averaged
    difference from the reference against the calibrated noise (ghost rejection)."""
    ref = raws[0]
    if len(raws) == 1:
        return ref
    k = (5, 5)
    sig = _raw_sigma(cv2.blur(ref, k), c)
    tol = (c.reject * np.sqrt(2.0 / 25.0) * sig + 1e-4) ** 2
    num, den = ref.copy(), np.ones_like(ref)
    for r in raws[1:]:
        d = cv2.blur(r - ref, k)
        wgt = np.clip(1.0 - d * d / tol, 0.0, 1.0) ** 2
        num += wgt * r
        den += wgt
    return num / den


# ------------------------------------------------------------------ demosaicking

def _norm_conv(vals, mask, sigma):
    m = mask.astype(np.float32)
    num = cv2.GaussianBlur(vals * m, (0, 0), sigma, borderType=cv2.BORDER_REFLECT)
    den = cv2.GaussianBlur(m, (0, 0), sigma, borderType=cv2.BORDER_REFLECT)
    return num / np.maximum(den, 1e-6)


def _bilinear(vals, mask):
    m = mask.astype(np.float32)
    k = np.array([[0.25, 0.5, 0.25], [0.5, 1.0, 0.5], [0.25, 0.5, 0.25]], np.float32)
    num = cv2.filter2D(vals * m, -1, k, borderType=cv2.BORDER_REFLECT)
    den = cv2.filter2D(m, -1, k, borderType=cv2.BORDER_REFLECT)
    return num / np.maximum(den, 1e-6)


def _ncd(raw, ch):
    """Green by normalised convolution, red and blue as normalised-convolved differences from it;
    the samples themselves kept. Works for any filter."""
    g_sigma = 1.0 if (ch == 1).mean() < 0.55 else 0.8
    green = np.where(ch == 1, raw, _norm_conv(raw, ch == 1, g_sigma))
    out = [None, green, None]
    for k in (0, 2):
        diff = _norm_conv(raw - green, ch == k, 1.3 if (ch == k).mean() < 0.2 else 1.1)
        out[k] = np.where(ch == k, raw, green + diff)
    return np.dstack(out)


def _freeman(raw, ch):
    """Bilinear interpolation, then a median over the colour differences (Freeman)."""
    planes = [np.where(ch == k, raw, _bilinear(raw, ch == k)) for k in range(3)]
    g = planes[1]
    out = [None, g, None]
    for k in (0, 2):
        d = cv2.medianBlur((planes[k] - g).astype(np.float32), 3)
        out[k] = np.where(ch == k, raw, g + d)
    g2 = np.where(ch == 1, g, raw - np.where(ch == 0, cv2.medianBlur((planes[0] - g).astype(np.float32), 3),
                                             cv2.medianBlur((planes[2] - g).astype(np.float32), 3)))
    out[1] = np.where(ch == 1, g, g2)
    return np.dstack(out)


def _shift(a, dy, dx):
    return np.pad(a, 3, mode="reflect")[3 + dy:3 + dy + a.shape[0], 3 + dx:3 + dx + a.shape[1]]


def _gbtf(raw, ch):
    """Green from horizontal and vertical colour differences, combined over four directions with
    weights from the differences' gradients (gradient-based, threshold-free); red and blue from
    the colour differences to green. Bayer filters only."""
    if not ((ch[0::2, 0::2] != 1).all() or (ch[0::2, 1::2] != 1).all()):
        return _freeman(raw, ch)
    green = ch == 1
    # Directional estimates: at a red or blue site green, at a green site the row's other colour.
    gh = (_shift(raw, 0, -1) + _shift(raw, 0, 1)) / 2 + (2 * raw - _shift(raw, 0, -2) - _shift(raw, 0, 2)) / 4
    gv = (_shift(raw, -1, 0) + _shift(raw, 1, 0)) / 2 + (2 * raw - _shift(raw, -2, 0) - _shift(raw, 2, 0)) / 4
    dh = np.where(green, raw - gh, gh - raw)  # green minus the other colour, from the row
    dv = np.where(green, raw - gv, gv - raw)
    grad_h = np.abs(_shift(dh, 0, -1) - _shift(dh, 0, 1))
    grad_v = np.abs(_shift(dv, -1, 0) - _shift(dv, 1, 0))
    box = lambda a, dy, dx: _shift(cv2.blur(a, (5, 5), borderType=cv2.BORDER_REFLECT), dy, dx)  # noqa: E731
    eps = 1e-8
    w_n, w_s = 1 / (box(grad_v, -2, 0) + eps) ** 2, 1 / (box(grad_v, 2, 0) + eps) ** 2
    w_w, w_e = 1 / (box(grad_h, 0, -2) + eps) ** 2, 1 / (box(grad_h, 0, 2) + eps) ** 2
    taps = (0.56, 0.35, 0.08, 0.01)
    f_n = sum(t * _shift(dv, -i, 0) for i, t in enumerate(taps))
    f_s = sum(t * _shift(dv, i, 0) for i, t in enumerate(taps))
    f_w = sum(t * _shift(dh, 0, -i) for i, t in enumerate(taps))
    f_e = sum(t * _shift(dh, 0, i) for i, t in enumerate(taps))
    d = (w_n * f_n + w_s * f_s + w_w * f_w + w_e * f_e) / (w_n + w_s + w_w + w_e)
    g = np.where(green, raw, raw + d)
    out = [None, g, None]
    for k in (0, 2):
        out[k] = np.where(ch == k, raw, g - _bilinear(g - raw, ch == k))
    return np.dstack(out).astype(np.float32)


def _demosaic(raw, ch, c):
    if ch is None:
        return raw
    if c.demosaic == "gbtf":
        return _gbtf(raw, ch)
    if c.demosaic == "freeman":
        return _freeman(raw, ch)
    return _ncd(raw, ch)


# ------------------------------------------------------------------ the ISP

_Y = np.array([0.299, 0.587, 0.114], np.float32)


def _local_wiener(y, var):
    m = cv2.blur(y, (5, 5), borderType=cv2.BORDER_REFLECT)
    v = np.maximum(cv2.blur(y * y, (5, 5), borderType=cv2.BORDER_REFLECT) - m * m, 1e-8)
    return m + np.maximum(v - var, 0.0) / v * (y - m)


def _sigma_filter(y, sigma):
    """Lee's sigma filter: the mean of the 5 x 5 neighbours within two sigma of the centre."""
    p = np.pad(y, 2, mode="reflect")
    h, w = y.shape
    num, den = np.zeros_like(y), np.zeros_like(y)
    lim = 2.0 * sigma
    for dy in range(5):
        for dx in range(5):
            n = p[dy:dy + h, dx:dx + w]
            m = (np.abs(n - y) <= lim).astype(np.float32)
            num += m * n
            den += m
    return num / den


def _gaussian_otf(h, w, sigma):
    f2 = np.fft.fftfreq(h)[:, None] ** 2 + np.fft.rfftfreq(w)[None, :] ** 2
    return np.exp(-2 * np.pi * np.pi * sigma * sigma * f2)


def _deconv(y, amount):
    """Regularised (Wiener) deconvolution of a Gaussian of sigma 0.7 on luma, blended by amount."""
    pad = 16
    p = np.pad(y, pad, mode="reflect")
    g = _gaussian_otf(*p.shape, 0.7)
    wnr = g / (g * g + 0.05)
    d = np.fft.irfft2(np.fft.rfft2(p) * wnr, s=p.shape)[pad:-pad, pad:-pad]
    return y + amount * (d.astype(np.float32) - y)


def _overlay(y, amount):
    """A high-pass layer (sigma 1.5) blended onto luma in overlay mode, at opacity amount."""
    a = np.clip(y, 0.0, 1.0)
    b = np.clip(y - cv2.GaussianBlur(y, (0, 0), 1.5, borderType=cv2.BORDER_REFLECT) + 0.5, 0.0, 1.0)
    o = np.where(a < 0.5, 2 * a * b, 1 - 2 * (1 - a) * (1 - b))
    return y + amount * (o - a)


def _isp(rgb_lin, gain, c):
    """Tone, denoising, saturation and sharpening; rgb_lin after white balance and the colour
    matrix, gain the lens-shading gain (for the noise profile). Returns 0..255 float RGB."""
    lut = _tone_lut(c)
    lin = np.clip(rgb_lin, 0.0, 1.0)
    img = _apply_lut(lin, lut)
    y = img @ _Y
    cb, cr = img[:, :, 2] - y, img[:, :, 0] - y
    if c.denoise != "none" and (c.electrons > 0 or c.read > 0):
        ylin = np.clip(lin @ _Y, 0.0, 1.0)
        sig_raw = _raw_sigma(ylin, c) * gain / np.sqrt(max(c.frames, 1))
        if c.cfa == "stacked":
            sig_raw = sig_raw * 2.0
        sig = c.strength * sig_raw * _lut_slope(ylin, lut)
        y = _local_wiener(y, sig * sig) if c.denoise == "wiener" else _sigma_filter(y, sig)
        cb, cr = cv2.medianBlur(cb.astype(np.float32), 5), cv2.medianBlur(cr.astype(np.float32), 5)
    if c.sharpen > 0:
        y = _deconv(y, c.sharpen) if c.sharpen_kind == "deconv" else _overlay(y, c.sharpen)
    cb, cr = cb * c.saturation, cr * c.saturation
    r, b = cr + y, cb + y
    g = (y - _Y[0] * r - _Y[2] * b) / _Y[1]
    return np.dstack([r, g, b]) * 255.0


# ------------------------------------------------------------------ compression

def _camera_tables(quality):
    """A camera's own quantisation tables (flatter than Annex K), scaled as libjpeg scales its own."""
    u, v = np.meshgrid(np.arange(8), np.arange(8))
    luma = 10 + 5 * (u + v) + 0.9 * np.maximum(u, v) ** 2
    chroma = np.minimum(14 + 9 * (u + v), 99)
    s = 5000 / quality if quality < 50 else 200 - 2 * quality
    tab = lambda t: [int(x) for x in np.clip(np.floor((t * s + 50) / 100), 1, 255).ravel()]  # noqa: E731
    return [tab(luma), tab(chroma)]


def _jpeg(u8, **kw):
    buf = io.BytesIO()
    Image.fromarray(u8).save(buf, format="JPEG", **kw)
    buf.seek(0)
    return np.asarray(Image.open(buf).convert("RGB"))


def _compress(u8, c):
    if c.codec == "none":
        return u8
    if c.codec == "camera":
        return _jpeg(u8, qtables=_camera_tables(c.quality), subsampling=1)
    first = _jpeg(u8, qtables=_camera_tables(95), subsampling=1)
    return _jpeg(first, quality=int(c.quality), subsampling=2)


# ------------------------------------------------------------------ the frame

def render(hr_rgb, c, seed, noise=True):
    h, w = hr_rgb.shape[:2]
    if h % 2 or w % 2:
        raise ValueError("the photograph's sides must be even")
    geo = np.random.default_rng([int(seed), 61])  # the burst's geometry and the sensor's fixed patterns
    rng = np.random.default_rng([int(seed), 62])  # the noise of each read
    lin = _lens(_to_linear(hr_rgb), c)
    shade = _shading(h, w, c.shading)
    scenes = _burst_scenes(lin * shade[:, :, None], c, geo)
    fixed = {"columns": (float(geo.choice([-1.0, 1.0])), float(geo.choice([-1.0, 1.0]))),
             "clamp": c.clamp * np.array([1.0, geo.uniform(-1, 1), geo.uniform(-1, 1)], np.float32)
             * geo.choice([-1.0, 1.0])}
    big = c.cfa == "quad" and c.binning in ("charge", "digital")
    sub = _subgain_pattern((h, w) if big else (h // 2, w // 2), c.subgain, geo) if c.cfa == "quad" else None
    rd = _Readout(c, rng, noise, fixed)
    raws, ch = [], None
    for s in scenes:
        r, ch = _sense(s, c, rd, sub)
        raws.append(r)
    gain = 1.0 / _area(shade[:, :, None])[:, :, 0]
    raw = _merge(raws, c) if ch is not None else _merge_planes(raws, c)
    rgb = _demosaic(raw * (gain if ch is not None else gain[:, :, None]), ch, c)
    img = _isp(rgb, gain, c)
    u8 = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    return np.ascontiguousarray(_compress(u8, c))


def _merge_planes(raws, c):
    if len(raws) == 1:
        return raws[0]
    return np.dstack([_merge([np.ascontiguousarray(r[:, :, k]) for r in raws], c) for k in range(3)])


def render_with_level(hr_rgb, c, seed):
    lr = render(hr_rgb, c, seed)
    clean = render(hr_rgb, c, seed, noise=False)
    return lr, float(np.std(lr.astype(np.float64) - clean.astype(np.float64)))
