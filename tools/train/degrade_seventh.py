"""Generator G of RGB x2 frames, for validation only: a folded (periscope) tele camera with a
D-cut lens, a hand-held exposure read by a rolling shutter, an RYYB, complementary or Bayer
sensor with a high-dynamic-range readout, and a phone ISP working in YUV, with stages and code
of its own (the other RGB generators: A degrade_wide.py, B degrade_alt.py, C degrade_third.py,
D degrade_fourth.py, E degrade_fifth.py, F degrade_sixth.py).

The same interface as the other validation generators (numpy arrays in and out):

    draw(mode, rng)             a Capture drawn over the mode's wide range ("quad", "remosaic")
    centre(mode, **changes)     the mode's typical Capture, the named fields changed
    table(mode)                 rows (axis, label, Capture) for the evaluation, each changing one
                                axis of the typical Capture; the final row ("clean", "binned")
                                is the photograph 2 x 2 binned and nothing more
    render(hr_rgb, c, seed, noise=True)
                                the uint8 RGB frame, half the photograph's (even) sides, its
                                pixel i over the photograph's pixels 2i and 2i + 1
    render_with_level(hr_rgb, c, seed)
                                (frame, level): level the standard deviation, in 8-bit units,
                                of the frame less the same frame rendered without sensor noise

Deterministic for a seed: the hand's trajectory comes from one stream, the sensor's noise from
another, so the frame without noise (no shot or read noise; the ADC's rounding kept) has the
same motion blur, and the ISP's choices (calibrated from the frame) differ only by the noise.

The camera, in order (linear light until the tone curve):
- the lens from its wavefront: the pupil is a disc cut flat above and below (the D-cut of a
  periscope's lens, which the phone's thickness limits), the wavefront holds defocus,
  astigmatism at an angle and spherical aberration (in waves at 550 nm), and the focus moves
  with wavelength (secondary spectrum); each colour's PSF is the squared modulus of the pupil's
  Fourier transform, summed over three wavelengths of its band, integrated over the photograph's
  pixels and moved to its centroid (nothing is displaced);
- hand shake as the optical image stabiliser leaves it: a residual trajectory (a sum of
  tremor frequencies, 3-25 Hz) sampled through the exposure; a rolling shutter reads the rows
  one after the other, so each band of rows sees its own stretch of the path, each band's
  motion kernel centred on its mean (the stabiliser's warp), the bands blended by row;
  optionally the 100 Hz flicker of mains lighting, which the rolling shutter turns into bands;
- the sensor's pixel: the 2 x 2 binned area of the photograph (the frame's pitch); the colour
  filter: none (three colours at every site), RYYB (yellow in place of green, which passes red
  and green), Bayer, or a complementary CYGM 2 x 2 filter (cyan, yellow, green, magenta), each
  with broad spectral responses that the colour matrix undoes (noise amplified with it);
- the readout: photon shot noise and read noise, single gain, dual conversion gain (a high-gain
  read with low read noise for the shadows and a low-gain read of the same charge for the
  highlights, blended near the high gain's full well), or a staggered HDR pair (a long exposure
  ratio times as long, blurred by its own longer stretch of the path, saturating in the
  highlights, and a short one after it, merged), an ADC of 10-12 bits;
- demosaicking: residual interpolation (a guided filter fitted on each colour's own sites, the
  residuals interpolated; guided by the mosaic's 3 x 3 luma, then the yellow or green plane) or
  luma plus colour differences (the video cameras' way for complementary filters);
- the colour matrix, the sRGB curve, then YUV: a temporal filter blending further frames of
  a burst into the first by a motion-detection weight from the calibrated noise (no alignment),
  luma denoised by an edge-aware recursive filter (a domain transform whose edge measure is
  scaled by the calibrated noise), chroma denoised at a quarter of the resolution (median and
  Gaussian there, upsampled and blended); local contrast by CLAHE blended in, vibrance (a
  saturation boost that spares saturated colours);
- sharpening of luma: a peaking filter in the frequency domain (a band around 0.2 cycles per
  pixel lifted, with its ringing) or a shock filter (edges steepened where the smoothed
  Laplacian changes sign);
- compression as a phone's gallery keeps it: HEIF (HEVC intra, x265) or AVIF (AV1 intra),
  4:2:0, through libheif's heif-enc and heif-convert (libheif-examples), or none.

TeleQuad's typical frame: lambda N 0.9 photograph pixels, D-cut 0.9, 0.05 waves of defocus (0.03
astigmatism, 0.03 spherical, 0.06 secondary spectrum), shake 0.25 px over an 8 ms exposure read
in 16 ms, three colours at every site, 9 000 electrons with dual conversion gain (ratio 4, read
noise 2.0 and 0.8), 12 bits, luma NR 0.4, chroma NR 0.5, vibrance 0.1, peaking 0.3, HEIF 90.
TeleRemosaic's: lambda N 2.7, D-cut 0.7, 0.33 waves of defocus (0.1, 0.06, 0.12), shake 0.45 px
over 25 ms read in 24 ms, one frame of an RYYB sensor read in full at 400 electrons and read
noise 2.6 (single gain, 10 bits), residual interpolation, luma NR 0.6, chroma NR 1.0, vibrance
0.15, shock sharpening 0.5, HEIF 85. The severity was set on the degraded frames alone, before
any model ran: bicubic x2 of the typical frames is 32.4 and 26.3 dB (luma, the 21 validation
photographs), of the wide draws 27.3 and 26.2 dB, the clean binned frame 34.1 dB. Registered: over
the 21 photographs, every row's mean offset (the peak of the luma cross-correlation against the
photograph binned 2 x 2) is within 0.02 frame pixels for TeleQuad and 0.045 for TeleRemosaic
(whose mosaicked, noisy rows sit some 0.02 px low; with three colours at every site, 0.01).
"""

import functools
import os
import subprocess
import tempfile
from dataclasses import dataclass, replace

import cv2
import numpy as np


@dataclass(frozen=True)
class Capture:
    # lens (wavefront over a D-cut pupil)
    fnum: float = 0.9           # lambda N / pitch at 550 nm, photograph pixels (0: a perfect lens)
    dcut: float = 0.9           # half-height of the pupil kept by the D-cut, share of the radius
    defocus: float = 0.05       # waves at 550 nm (rho^2)
    astig: float = 0.03         # waves (rho^2 cos^2 of the angle to the astigmatism's axis)
    astig_angle: float = 20.0   # degrees
    spherical: float = 0.03     # waves (rho^4)
    axial: float = 0.06         # waves of defocus at 100 nm from 550 nm (quadratic in wavelength)
    # hand shake and the rolling shutter
    shake: float = 0.25         # OIS residual, rms photograph pixels over the capture
    exposure: float = 8.0       # ms
    readout: float = 16.0       # ms from the top row to the bottom row
    flicker: float = 0.0        # modulation depth of the 100 Hz light
    # sensor
    cfa: str = "none"           # none | ryyb | bayer | cygm
    electrons: float = 9000.0   # electrons at full scale per frame pixel (0: no shot noise)
    read: float = 2.0           # read noise, electrons rms (dcg: the low-gain read's)
    hdr: str = "dcg"            # off | dcg | stagger
    ratio: float = 4.0          # dcg: conversion gain ratio; stagger: exposure ratio
    bits: int = 12              # ADC bits (0: no quantisation)
    # ISP
    demosaic: str = "ri"        # ri | lcd
    frames: int = 1             # frames of the burst blended by the temporal filter
    denoise: float = 0.4        # luma NR strength, x the calibrated noise (0: none)
    chroma: float = 0.5         # chroma NR at quarter resolution, share blended (0: none)
    ltm: float = 0.0            # CLAHE share blended into luma
    vibrance: float = 0.1
    sharpen: float = 0.3        # amount (0: none)
    sharpen_kind: str = "peaking"  # peaking | shock
    codec: str = "heic"         # none | heic | avif
    quality: int = 90


_CENTRE = {
    "quad": Capture(),
    "remosaic": Capture(fnum=2.7, dcut=0.7, defocus=0.33, astig=0.1, spherical=0.06, axial=0.12, shake=0.45,
                        exposure=25.0, readout=24.0, cfa="ryyb", electrons=400.0, read=2.6, hdr="off", bits=10,
                        demosaic="ri", denoise=0.6, chroma=1.0, vibrance=0.15, sharpen=0.5, sharpen_kind="shock",
                        codec="heic", quality=85),
}

_CLEAN = Capture(fnum=0.0, defocus=0.0, astig=0.0, spherical=0.0, axial=0.0, shake=0.0, flicker=0.0, cfa="none",
                 electrons=0.0, read=0.0, hdr="off", bits=0, frames=1, denoise=0.0, chroma=0.0, ltm=0.0,
                 vibrance=0.0, sharpen=0.0, codec="none")


def centre(mode, **changes):
    return replace(_CENTRE[mode], **changes)


def _choice(rng, weighted):
    """One name of [(name, weight)], drawn with one uniform number."""
    cdf = np.cumsum([w for _, w in weighted], dtype=np.float64)
    i = int(np.searchsorted(cdf / cdf[-1], rng.random(), side="right"))
    return weighted[min(i, len(weighted) - 1)][0]


def _logu(rng, lo, hi):
    return float(lo * (hi / lo) ** rng.uniform(0.0, 1.0))


def draw(mode, rng):
    """One capture over the mode's wide range (TeleQuad around the clean binned frame,
    TeleRemosaic around the full-resolution noisy one)."""
    q = mode == "quad"
    lens_off = rng.random() < (0.1 if q else 0.0)
    hdr = _choice(rng, [("off", 0.5), ("dcg", 0.3), ("stagger", 0.2)])
    cfa = _choice(rng, [("none", 0.4), ("ryyb", 0.2), ("bayer", 0.2), ("cygm", 0.2)] if q else
                  [("ryyb", 0.4), ("bayer", 0.35), ("cygm", 0.25)])
    codec = _choice(rng, [("heic", 0.6), ("avif", 0.25), ("none", 0.15)])
    return Capture(
        fnum=0.0 if lens_off else float(rng.uniform(1.2, 4.0) if q else rng.uniform(1.8, 3.8)),
        dcut=float(rng.uniform(0.55, 1.0)),
        defocus=float(rng.uniform(0.0, 0.7) if q else rng.uniform(0.15, 0.7)),
        astig=float(rng.uniform(0.0, 0.3)),
        astig_angle=float(rng.uniform(0.0, 180.0)),
        spherical=float(rng.uniform(-0.05, 0.12)),
        axial=float(rng.uniform(0.0, 0.25)),
        shake=0.0 if rng.random() < 0.15 else (_logu(rng, 0.05, 2.0) if q else _logu(rng, 0.15, 1.8)),
        exposure=_logu(rng, 2.0, 30.0) if q else _logu(rng, 8.0, 60.0),
        readout=float(rng.uniform(8.0, 30.0)),
        flicker=float(rng.uniform(0.03, 0.2)) if rng.random() < 0.15 else 0.0,
        cfa=cfa,
        electrons=_logu(rng, 250.0, 9000.0) if q else _logu(rng, 110.0, 1100.0),
        read=float(rng.uniform(0.8, 4.0) if q else rng.uniform(1.5, 5.0)),
        hdr=hdr,
        ratio=float(rng.uniform(2.0, 8.0)),
        bits=int(rng.choice([10, 12])),
        demosaic=_choice(rng, [("ri", 0.6), ("lcd", 0.4)]) if cfa != "cygm" else "lcd",
        frames=int(rng.integers(1, 4)),
        denoise=float(rng.uniform(0.0, 1.0) if q else rng.uniform(0.3, 1.2)),
        chroma=float(rng.uniform(0.0, 1.0)),
        ltm=float(rng.uniform(0.02, 0.06)) if rng.random() < 0.1 else 0.0,
        vibrance=float(rng.uniform(0.0, 0.35)),
        sharpen=float(rng.uniform(0.0, 1.5)),
        sharpen_kind=_choice(rng, [("peaking", 0.5), ("shock", 0.5)]),
        codec=codec,
        quality=int(rng.integers(35, 91) if q else rng.integers(40, 91)),
    )


def table(mode):
    """(axis, label, Capture) rows: one axis changed at a time from the mode's typical frame (a
    change that leaves it the typical frame is left out), the photograph 2 x 2 binned last."""
    q = mode == "quad"
    spec = [
        ("lens", "perfect", dict(fnum=0.0)),
        ("lens", "defocus 0.5 waves", dict(defocus=0.5)),
        ("lens", "astigmatism 0.35", dict(astig=0.35, astig_angle=60.0)),
        ("lens", "D-cut 0.5", dict(dcut=0.5)),
        ("lens", "f 3.2 px", dict(fnum=3.2)),
        ("lens", "secondary spectrum 0.4", dict(axial=0.4)),
        ("motion", "still", dict(shake=0.0)),
        ("motion", "shake 1.2", dict(shake=1.2)),
        ("motion", "rolling 50 ms", dict(shake=0.8, exposure=50.0, readout=30.0)),
        ("motion", "flicker 0.15", dict(flicker=0.15, exposure=4.0, readout=25.0)),
    ]
    if q:
        spec += [("sensor", "RYYB binned", dict(cfa="ryyb")), ("sensor", "Bayer binned", dict(cfa="bayer")),
                 ("sensor", "CYGM binned", dict(cfa="cygm", demosaic="lcd"))]
    else:
        spec += [("sensor", "Bayer", dict(cfa="bayer")), ("sensor", "CYGM", dict(cfa="cygm", demosaic="lcd")),
                 ("sensor", "none", dict(cfa="none"))]
    spec += [
        ("readout", "single gain", dict(hdr="off")),
        ("readout", "dual gain", dict(hdr="dcg")),
        ("readout", "staggered HDR x8", dict(hdr="stagger", ratio=8.0)),
        ("noise", "none", dict(electrons=0.0, read=0.0)),
        ("noise", "low light", dict(electrons=1500.0, read=3.0)) if q else
        ("noise", "very low light", dict(electrons=250.0, read=3.5)),
        ("demosaic", "RYYB, luma + differences", dict(cfa="ryyb", demosaic="lcd")) if q else
        ("demosaic", "luma + differences", dict(demosaic="lcd")),
        ("temporal", "4 frames", dict(frames=4)) if q else ("temporal", "3 frames", dict(frames=3)),
        ("denoise", "none", dict(denoise=0.0, chroma=0.0)),
        ("denoise", "strong", dict(denoise=1.2, chroma=1.0)),
        ("tone", "CLAHE 0.05", dict(ltm=0.05)),
        ("tone", "vibrance 0.4", dict(vibrance=0.4)),
        ("sharpening", "none", dict(sharpen=0.0)),
        ("sharpening", "peaking 1.2", dict(sharpen=1.2, sharpen_kind="peaking")),
        ("sharpening", "shock 1.0", dict(sharpen=1.0, sharpen_kind="shock")),
        ("compression", "none", dict(codec="none")),
        ("compression", "HEIF 60", dict(codec="heic", quality=60)),
        ("compression", "AVIF 60", dict(codec="avif", quality=60)),
    ]
    typical = centre(mode)
    out = [("centre", "typical", typical)]
    for axis, label, changes in spec:
        cap = centre(mode, **changes)
        if cap != typical:
            out.append((axis, label, cap))
    # The do-no-harm frame: the photograph 2 x 2 binned in linear light, nothing else.
    out.append(("clean", "binned", _CLEAN))
    return out


# ------------------------------------------------------------------ light and tone

_CODE = np.arange(256) / 255.0
_SRGB_TO_LINEAR = np.where(_CODE > 0.04045, ((_CODE + 0.055) / 1.055) ** 2.4, _CODE / 12.92).astype(np.float32)


def _decode_srgb(u8):
    return _SRGB_TO_LINEAR[u8]


def _encode_srgb(lin):
    x = np.clip(lin, 0.0, 1.0)
    return np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1.0 / 2.4) - 0.055).astype(np.float32)


def _srgb_slope(lin):
    x = np.clip(lin, 1e-4, 1.0)
    return np.where(x <= 0.0031308, 12.92, (1.055 / 2.4) * np.power(x, 1.0 / 2.4 - 1.0)).astype(np.float32)


# ------------------------------------------------------------------ the lens

_WAVELENGTHS = ((0.595, 0.625, 0.655), (0.505, 0.535, 0.565), (0.430, 0.455, 0.480))  # um, red, green, blue
_PUPIL_GRID = 256
_OVERSAMPLE = 4  # fine samples per photograph pixel: the PSF's band (1 / lambda N) stays below their Nyquist


@functools.lru_cache(maxsize=64)
def _psfs(fnum, dcut, defocus, astig, astig_angle, spherical, axial):
    """Each colour's PSF on the photograph's grid (odd size, centroid at the centre)."""
    if fnum <= 0:
        return tuple(np.ones((1, 1), np.float32) for _ in range(3))
    m = _PUPIL_GRID
    out = []
    for band in _WAVELENGTHS:
        fine = np.zeros((m, m), np.float64)
        for lam in band:
            ratio = fnum * lam / 0.55                  # the wavelength's lambda N in photograph pixels
            radius = m / (_OVERSAMPLE * ratio) / 2.0   # pupil radius in grid samples
            yy, xx = (np.mgrid[0:m, 0:m] - m / 2.0) / radius
            rho2 = xx * xx + yy * yy
            inside = (rho2 <= 1.0) & (np.abs(yy) <= dcut)
            theta = np.arctan2(yy, xx) - np.deg2rad(astig_angle)
            shift = axial * ((lam - 0.55) / 0.1) ** 2
            w = ((defocus + shift) * rho2 + astig * rho2 * np.cos(theta) ** 2 + spherical * rho2 * rho2) * 0.55 / lam
            field = np.fft.fft2(np.where(inside, np.exp(2j * np.pi * w), 0.0))
            p = np.abs(np.fft.fftshift(field)) ** 2
            fine += p / p.sum()
        # Centred on the centroid (a Fourier shift on the fine grid), then each photograph pixel's
        # area (_OVERSAMPLE fine samples wide) integrated and every _OVERSAMPLE-th sample kept.
        yy, xx = np.mgrid[0:m, 0:m]
        cy, cx = (fine * yy).sum() / fine.sum(), (fine * xx).sum() / fine.sum()
        fy, fx = np.meshgrid(np.fft.fftfreq(m), np.fft.fftfreq(m), indexing="ij")
        ramp = np.exp(-2j * np.pi * (fy * (m / 2 - cy) + fx * (m / 2 - cx)))
        fine = np.maximum(np.real(np.fft.ifft2(np.fft.fft2(fine) * ramp)), 0.0)
        box = np.array([0.5] + [1.0] * (_OVERSAMPLE - 1) + [0.5]) / _OVERSAMPLE
        fine = cv2.sepFilter2D(fine, -1, box, box, borderType=cv2.BORDER_CONSTANT)
        coarse = fine[m // 2 % _OVERSAMPLE::_OVERSAMPLE, m // 2 % _OVERSAMPLE::_OVERSAMPLE]
        c0 = (m // 2) // _OVERSAMPLE
        tot = coarse.sum()
        r = 1
        while r < 15 and coarse[c0 - r:c0 + r + 1, c0 - r:c0 + r + 1].sum() < 0.997 * tot:
            r += 1
        k = coarse[c0 - r:c0 + r + 1, c0 - r:c0 + r + 1]
        out.append((k / k.sum()).astype(np.float32))
    return tuple(out)


# ------------------------------------------------------------------ hand shake, rolling shutter

_DT = 0.25  # ms between samples of the trajectory


def _trajectory(c, geo, span):
    """The stabiliser's residual (y, x) in photograph pixels at every _DT over span ms."""
    t = np.arange(0.0, span + _DT, _DT) / 1000.0
    path = np.zeros((len(t), 2))
    for axis in range(2):
        for _ in range(6):
            f = _logu(geo, 3.0, 25.0)
            path[:, axis] += geo.normal() / np.sqrt(f) * np.sin(2 * np.pi * f * t + geo.uniform(0, 2 * np.pi))
    path -= path.mean(axis=0)
    rms = np.sqrt((path ** 2).sum(axis=1).mean())
    return path * (c.shake / rms if rms > 0 else 0.0)


def _motion_kernel(points):
    """The histogram of the positions, bilinear, centred on their mean (odd size)."""
    p = points - points.mean(axis=0)
    r = int(np.ceil(np.abs(p).max())) + 1
    k = np.zeros((2 * r + 1, 2 * r + 1), np.float64)
    for (y, x) in p + r:
        y0, x0 = int(np.floor(y)), int(np.floor(x))
        fy, fx = y - y0, x - x0
        k[y0, x0] += (1 - fy) * (1 - fx)
        k[y0 + 1, x0] += fy * (1 - fx)
        k[y0, x0 + 1] += (1 - fy) * fx
        k[y0 + 1, x0 + 1] += fy * fx
    return k / k.sum()


def _convolve(img, k):
    if k.shape == (1, 1):
        return img * float(k[0, 0])
    return cv2.filter2D(img, -1, np.ascontiguousarray(k[::-1, ::-1]), borderType=cv2.BORDER_REFLECT)


def _full_conv(a, b):
    """Full 2-D convolution of two small kernels."""
    out = np.zeros((a.shape[0] + b.shape[0] - 1, a.shape[1] + b.shape[1] - 1), np.float64)
    for i in range(b.shape[0]):
        for j in range(b.shape[1]):
            if b[i, j]:
                out[i:i + a.shape[0], j:j + a.shape[1]] += b[i, j] * a
    return out


_BANDS = 6


def _exposed(lin, c, path, start, length):
    """The photograph through the lens and the shaking hand over an exposure of length ms that
    starts at start ms for the top row (the rolling shutter delays each row by its share of
    the readout), with the flicker's gain per row."""
    h = lin.shape[0]
    psfs = _psfs(c.fnum, c.dcut, c.defocus, c.astig, c.astig_angle, c.spherical, c.axial)
    moving = c.shake > 0 and len(path) > 1
    bands = _BANDS if moving and c.readout > 0 else 1
    centres = (np.arange(bands) + 0.5) * h / bands
    out = np.zeros_like(lin)
    for b in range(bands):
        if moving:
            t0 = start + c.readout * centres[b] / h
            i0 = int(round(t0 / _DT))
            i1 = max(i0 + 1, int(round((t0 + length) / _DT)))
            mk = _motion_kernel(path[i0:i1 + 1])
        else:
            mk = np.ones((1, 1))
        blurred = np.stack([_convolve(lin[:, :, ch], _full_conv(psfs[ch].astype(np.float64), mk).astype(np.float32))
                            for ch in range(3)], axis=2)
        if bands == 1:
            out = blurred
        else:
            rows = np.arange(h) + 0.5
            if b == 0:
                wgt = np.clip((centres[1] - rows) / (centres[1] - centres[0]), 0, 1)
            elif b == bands - 1:
                wgt = np.clip((rows - centres[b - 1]) / (centres[b] - centres[b - 1]), 0, 1)
            else:
                wgt = np.clip(1 - np.abs(rows - centres[b]) / (centres[1] - centres[0]), 0, 1)
            out += blurred * wgt[:, None, None].astype(np.float32)
    if c.flicker > 0:
        # Light 1 + m cos(2 pi 100 t + phase) integrated over each row's exposure window.
        w = 2 * np.pi * 0.1  # rad per ms
        t0 = start + c.readout * (np.arange(h) + 0.5) / h
        gain = 1 + c.flicker * (np.sin(w * (t0 + length) + 0.7) - np.sin(w * t0 + 0.7)) / (w * length)
        out = out * (gain / gain.mean())[:, None, None].astype(np.float32)
    return out


# ------------------------------------------------------------------ the sensor

_RESPONSE = {  # each filter's response to the scene's linear red, green and blue
    "R": (0.60, 0.07, 0.01), "G": (0.09, 0.88, 0.10), "B": (0.01, 0.09, 0.66),
    "Y": (0.62, 0.90, 0.06), "C": (0.05, 0.86, 0.70), "M": (0.60, 0.12, 0.66),
}
_LAYOUT = {"bayer": ("R", "G", "G", "B"), "ryyb": ("R", "Y", "Y", "B"), "cygm": ("C", "Y", "G", "M")}


def _filters(cfa):
    """(names of the distinct channels, their responses normalised so that white fills the
    most sensitive one, channel index of each 2 x 2 cell position or None)."""
    if cfa == "none":
        names = ("R", "G", "B")
        cell = None
    else:
        lay = _LAYOUT[cfa]
        names = tuple(dict.fromkeys(lay))
        cell = np.array([names.index(n) for n in lay]).reshape(2, 2)
    resp = np.array([_RESPONSE[n] for n in names], np.float64)
    return names, resp / resp.sum(axis=1).max(), cell


def _bin2(lin):
    h, w = lin.shape[:2]
    return lin.reshape(h // 2, 2, w // 2, 2, -1).mean(axis=(1, 3))


def _channel_values(scene, cfa):
    """The sensor's signal (0..1 of full scale): (h, w, channels) for cfa none, else the
    mosaic (h, w) with the index of each site's channel."""
    names, resp, cell = _filters(cfa)
    full = scene @ resp.T.astype(np.float32)
    if cell is None:
        return full, None
    h, w = scene.shape[:2]
    idx = np.tile(cell, (h // 2 + 1, w // 2 + 1))[:h, :w]
    return np.take_along_axis(full, idx[:, :, None], axis=2)[:, :, 0], idx


def _quantise(v, bits):
    if bits <= 0:
        return v
    top = float((1 << bits) - 1)
    return np.clip(np.rint(v * top), -32, top) / top


def _electrons(v, c, rng):
    """A read of signal v (share of full scale) at the sensor's full-scale electrons:
    shot noise (none without electrons) and read noise, as a share of full scale."""
    if rng is None:
        return v
    e = c.electrons if c.electrons > 0 else 10000.0
    shot = rng.poisson(np.clip(v, 0, None) * e) / e if c.electrons > 0 else v
    return shot + rng.normal(0.0, c.read / e, v.shape)


def _read(c, short, long_, rng):
    """The ADC's values (share of full scale) from the exposed signal, and the variance the
    ISP's calibration expects at each value."""
    e = c.electrons if c.electrons > 0 else 10000.0
    shot = c.electrons > 0
    if not shot and c.read <= 0:
        rng = None  # a sensor without noise: the same values as the frame rendered without it
    if c.hdr == "dcg":
        # One charge, two reads: the high conversion gain's well holds 1 / ratio of full scale.
        if rng is not None:
            charge = rng.poisson(np.clip(short, 0, None) * e) / e if shot else short
            hi = charge + rng.normal(0.0, c.read / 2.5 / e, short.shape)
            lo = charge + rng.normal(0.0, c.read / e, short.shape)
        else:
            hi = lo = short
        knee = 0.9 / c.ratio
        hi = _quantise(np.minimum(hi * c.ratio, 1.0), c.bits) / c.ratio
        lo = _quantise(np.minimum(lo, 1.0), c.bits)
        wgt = np.clip((lo - 0.6 * knee) / (0.4 * knee), 0, 1)
        val = (1 - wgt) * hi + wgt * lo
        read2 = (1 - wgt) * (c.read / 2.5) ** 2 + wgt * c.read ** 2
        var = (np.clip(val, 0, None) * e * shot + read2) / e ** 2
    elif c.hdr == "stagger":
        lv = _quantise(np.minimum(_electrons(long_ * c.ratio, c, rng), 1.0), c.bits)
        sv = _quantise(np.minimum(_electrons(short, c, rng), 1.0), c.bits)
        wgt = np.clip((lv - 0.7) / 0.25, 0, 1)
        val = (1 - wgt) * lv / c.ratio + wgt * sv
        var_long = (np.clip(val, 0, None) * c.ratio * e * shot + c.read ** 2) / (e * c.ratio) ** 2
        var_short = (np.clip(val, 0, None) * e * shot + c.read ** 2) / e ** 2
        var = (1 - wgt) * var_long + wgt * var_short
    else:
        val = _quantise(np.minimum(_electrons(short, c, rng), 1.0), c.bits)
        var = (np.clip(val, 0, None) * e * shot + c.read ** 2) / e ** 2
    if c.electrons <= 0 and c.read <= 0:
        var = np.zeros_like(val)
    return val.astype(np.float32), var.astype(np.float32)


# ------------------------------------------------------------------ demosaicking

_TENT = np.array([1.0, 2.0, 1.0], np.float32)


def _tent(a):
    return cv2.sepFilter2D(a, -1, _TENT, _TENT, borderType=cv2.BORDER_REFLECT)


def _mosaic_luma(raw):
    """The 3 x 3 [1 2 1] mean of the mosaic: every 2 x 2 filter's colours in equal shares."""
    return _tent(raw) / 16.0


def _fill(vals, mask):
    """Each site's own value, the other sites bilinear from the sites (normalised [1 2 1]^2)."""
    num, den = _tent(vals * mask), _tent(mask)
    return np.where(mask > 0, vals, num / np.maximum(den, 1e-6))


def _box(a, r):
    return cv2.boxFilter(a, -1, (2 * r + 1, 2 * r + 1), normalize=False, borderType=cv2.BORDER_REFLECT)


def _guided_sites(raw, mask, guide, r=2, eps=1e-4):
    """Residual interpolation: a guided filter's linear model of the channel fitted on its own
    sites, the residual at the sites interpolated and added back."""
    n = np.maximum(_box(mask, r), 1e-6)
    mi, mp = _box(mask * guide, r) / n, _box(mask * raw, r) / n
    cov = _box(mask * guide * raw, r) / n - mi * mp
    var = _box(mask * guide * guide, r) / n - mi * mi
    a = cov / (var + eps)
    b = mp - a * mi
    norm = float((2 * r + 1) ** 2)
    tentative = (_box(a, r) / norm) * guide + _box(b, r) / norm
    return tentative + _fill((raw - tentative) * mask, mask)


def _demosaic(raw, idx, c):
    """(h, w, channels) from the mosaic."""
    nch = int(idx.max()) + 1
    masks = [(idx == k).astype(np.float32) for k in range(nch)]
    luma = _mosaic_luma(raw)
    if c.demosaic == "lcd" or c.cfa == "cygm":
        return np.stack([luma + _fill((raw - luma) * m, m) for m in masks], axis=2)
    # Bayer-like: the plane on the quincunx (green or yellow) first, guided by the mosaic's
    # luma, then red and blue guided by it.
    dense = int(np.argmax([m.sum() for m in masks]))
    planes = [None] * nch
    planes[dense] = _guided_sites(raw, masks[dense], luma)
    for k in range(nch):
        if k != dense:
            planes[k] = _guided_sites(raw, masks[k], planes[dense])
    return np.stack(planes, axis=2)


# ------------------------------------------------------------------ the ISP in YUV

_YW = np.array([0.299, 0.587, 0.114], np.float32)


def _to_yuv(rgb):
    y = rgb @ _YW
    return y, (rgb[:, :, 2] - y) * 0.564, (rgb[:, :, 0] - y) * 0.713


def _to_rgb(y, u, v):
    r = y + v / 0.713
    b = y + u / 0.564
    return np.stack([r, (y - 0.299 * r - 0.114 * b) / 0.587, b], axis=2)


def _recursive_pass(img, edge, sigma):
    """One left-to-right and right-to-left pass of the domain transform's recursive filter
    along the rows (edge: the transform's derivative between neighbours)."""
    a = np.exp(-np.sqrt(2.0) / sigma)
    v = np.power(a, edge)  # v[:, j]: the link between columns j - 1 and j
    out = img.copy()
    for j in range(1, out.shape[1]):
        out[:, j] += v[:, j] * (out[:, j - 1] - out[:, j])
    for j in range(out.shape[1] - 2, -1, -1):
        out[:, j] += v[:, j + 1] * (out[:, j + 1] - out[:, j])
    return out


def _edge_aware(y, sigma_noise, strength, sigma_s=3.0, iterations=2):
    """The domain transform's recursive filter on luma, its range scale strength x 3 x the
    local calibrated noise (edges well above the noise stop it)."""
    scale = sigma_s / np.maximum(3.0 * strength * sigma_noise, 1e-4)
    out = y.astype(np.float64)
    dx = np.zeros_like(out)
    dx[:, 1:] = np.abs(np.diff(out, axis=1))
    dy = np.zeros_like(out)
    dy[1:, :] = np.abs(np.diff(out, axis=0))
    ex, ey = 1.0 + scale * dx, 1.0 + scale * dy
    for i in range(iterations):
        s = sigma_s * np.sqrt(3.0) * 2 ** (iterations - i - 1) / np.sqrt(4 ** iterations - 1)
        out = _recursive_pass(out, ex, s)
        out = _recursive_pass(out.T.copy(), ey.T.copy(), s).T
    return out.astype(np.float32)


def _chroma_nr(ch, amount):
    """Chroma denoised at a quarter of the resolution, upsampled and blended."""
    h, w = ch.shape
    small = cv2.resize(ch, (max(1, w // 4), max(1, h // 4)), interpolation=cv2.INTER_AREA)
    small = cv2.GaussianBlur(cv2.medianBlur(small, 3), (0, 0), 0.8)
    up = cv2.resize(small, (w, h), interpolation=cv2.INTER_LINEAR)
    return (1 - amount) * ch + amount * up


def _clahe(y, share):
    q = (np.clip(y, 0, 1) * 65535).astype(np.uint16)
    eq = cv2.createCLAHE(clipLimit=1.3, tileGridSize=(8, 8)).apply(q).astype(np.float32) / 65535.0
    return (1 - share) * y + share * eq


def _vibrance(u, v, amount):
    sat = np.sqrt(u * u + v * v) / 0.35
    g = 1 + amount * np.clip(1 - sat, 0, 1)
    return u * g, v * g


def _peaking(y, amount, f0=0.2):
    h, w = y.shape
    fy, fx = np.meshgrid(np.fft.fftfreq(h), np.fft.rfftfreq(w), indexing="ij")
    f = np.maximum(np.hypot(fy, fx), 1e-6)
    lift = 1 + amount * np.exp(-np.log2(f / f0) ** 2 / (2 * 0.6 ** 2))
    return np.fft.irfft2(np.fft.rfft2(y) * lift, s=(h, w)).astype(np.float32)


def _shock(y, amount, steps=4):
    """Alvarez-Mazorra shock filter: u -= dt sign(Laplacian of the smoothed u) |grad u|."""
    u = y.astype(np.float32).copy()
    dt = 0.12 * amount
    for _ in range(steps):
        lap = cv2.Laplacian(cv2.GaussianBlur(u, (0, 0), 1.0), cv2.CV_32F)
        gx = cv2.Sobel(u, cv2.CV_32F, 1, 0, ksize=1, borderType=cv2.BORDER_REFLECT) * 0.5
        gy = cv2.Sobel(u, cv2.CV_32F, 0, 1, ksize=1, borderType=cv2.BORDER_REFLECT) * 0.5
        u = u - dt * np.tanh(lap / 0.002) * np.sqrt(gx * gx + gy * gy)
    return u


def _compress(rgb8, c):
    if c.codec == "none":
        return rgb8
    with tempfile.TemporaryDirectory(prefix="degrade7_") as tmp:
        src, enc, dec = (os.path.join(tmp, n) for n in ("in.png", "out." + c.codec, "dec.png"))
        cv2.imwrite(src, np.ascontiguousarray(rgb8[:, :, ::-1]))
        cmd = ["heif-enc", "-q", str(int(c.quality)), "-p", "chroma=420", "-o", enc, src]
        if c.codec == "avif":
            cmd[1:1] = ["-A", "-p", "threads=1"]
        subprocess.run(cmd, check=True, capture_output=True)
        subprocess.run(["heif-convert", enc, dec], check=True, capture_output=True)
        out = cv2.imread(dec, cv2.IMREAD_COLOR)
    return np.ascontiguousarray(out[:rgb8.shape[0], :rgb8.shape[1], ::-1])


def _develop(reads, c, rng):
    """The frame from the exposed photographs of each burst frame ((short, long) pairs at the
    photograph's resolution), with sensor noise from rng (None: none)."""
    names, resp, _ = _filters(c.cfa)
    to_rgb = np.linalg.pinv(resp).astype(np.float32)  # channels -> linear RGB
    yuv = []
    for short, long_ in reads:
        sig, idx = _channel_values(_bin2(short), c.cfa)
        lsig = _channel_values(_bin2(long_), c.cfa)[0] if long_ is not None else None
        val, var = _read(c, sig, lsig, rng)
        if idx is not None:
            val = _demosaic(val, idx, c)
            var = np.stack([_fill(var * (idx == k), (idx == k).astype(np.float32)) for k in range(val.shape[2])],
                           axis=2)
        lin = val @ to_rgb.T
        # The calibrated noise of luma after the matrix and the tone curve.
        var_rgb = np.maximum(var, 0) @ (to_rgb.T ** 2)
        sy = np.sqrt(np.maximum((var_rgb * (_srgb_slope(lin) * _YW) ** 2).sum(axis=2), 0))
        y, u, v = _to_yuv(_encode_srgb(lin))
        yuv.append((y, u, v, sy))
    y, u, v, sy = yuv[0]
    if len(yuv) > 1:
        # Temporal filter: each further frame weighed by how far its local mean difference from
        # the first lies above what the calibrated noise explains (no alignment).
        acc_y, acc_u, acc_v, tot = y.copy(), u.copy(), v.copy(), np.ones_like(y)
        expect = 3.0 * np.sqrt(2.0) * np.maximum(sy, 1e-4) / 5.0 + 0.004
        for y2, u2, v2, _ in yuv[1:]:
            d = np.abs(cv2.boxFilter(y2 - y, -1, (5, 5), borderType=cv2.BORDER_REFLECT))
            wgt = np.clip(2.0 - d / expect, 0, 1)
            acc_y += wgt * y2
            acc_u += wgt * u2
            acc_v += wgt * v2
            tot += wgt
        y, u, v, sy = acc_y / tot, acc_u / tot, acc_v / tot, sy / np.sqrt(tot)
    if c.denoise > 0:
        y = _edge_aware(y, sy, c.denoise)
    if c.chroma > 0:
        u, v = _chroma_nr(u, min(c.chroma, 1.0)), _chroma_nr(v, min(c.chroma, 1.0))
    if c.ltm > 0:
        y = _clahe(y, c.ltm)
    if c.vibrance > 0:
        u, v = _vibrance(u, v, c.vibrance)
    if c.sharpen > 0:
        y = _peaking(y, c.sharpen) if c.sharpen_kind == "peaking" else _shock(y, c.sharpen)
    rgb8 = np.clip(np.rint(_to_rgb(y, u, v) * 255.0), 0, 255).astype(np.uint8)
    return _compress(rgb8, c)


_FRAME_GAP = 33.0  # ms between the burst's frames


def _reads(hr_rgb, c, seed):
    """The photograph exposed for each frame of the burst: (short, long or None)."""
    h, w = hr_rgb.shape[:2]
    if h % 2 or w % 2:
        raise ValueError("the photograph's sides must be even")
    geo = np.random.default_rng([int(seed), 71])
    lin = _decode_srgb(hr_rgb)
    stagger = c.hdr == "stagger"
    long_len = c.exposure * c.ratio if stagger else 0.0
    span = (c.frames - 1) * _FRAME_GAP + c.readout + long_len + c.exposure
    path = _trajectory(c, geo, span) if c.shake > 0 else np.zeros((1, 2))
    out = []
    for f in range(c.frames):
        t = f * _FRAME_GAP
        if stagger:
            out.append((_exposed(lin, c, path, t + long_len, c.exposure), _exposed(lin, c, path, t, long_len)))
        else:
            out.append((_exposed(lin, c, path, t, c.exposure), None))
    return out


def _noise_rng(seed):
    return np.random.default_rng([int(seed), 72])


def render(hr_rgb, c, seed, noise=True):
    return _develop(_reads(hr_rgb, c, seed), c, _noise_rng(seed) if noise else None)


def render_with_level(hr_rgb, c, seed):
    reads = _reads(hr_rgb, c, seed)
    lr = _develop(reads, c, _noise_rng(seed))
    clean = _develop(reads, c, None)
    return lr, float(np.std(lr.astype(np.float64) - clean.astype(np.float64)))
