"""Screen moire, generator "fusion": a printed halftone, an aperture-grille CRT or a phone LCD
under a privacy film, photographed by a phone that fuses a monochrome camera's detail with a
colour camera's chroma (or, in some shots, by its colour camera alone). For validation only:
no model trains on it.

    shoot(photo_rgb, rng, strength=None, pitch=None, roll_deg=None)
        -> (input uint8 HxWx3, target uint8 HxWx3, info)

Rendering (apart from masks drawn in camera samples, rays, exact box areas, Fourier harmonics,
splatted emitters, a looked-up cell texture or closed-form Gaussian integrals of rectangles):
every feature of the display is a signed distance (to a halftone dot's rim, a phosphor stripe's
edge, a louvre slat's face, a scan line's centre) evaluated at 3 x 3 samples a camera pixel,
and turned into coverage by the normal distribution function over the sample's footprint
carried into the display's plane along the feature's normal (from the local Jacobian of the
camera -> display map; a dot's cover rescaled to stay true to its area under wide footprints, a
stripe's as the box's exact blur); the lens and the pixel's aperture (40-85 % of its width) are
then a true convolution of those samples, read at each pixel's centre.

Displays ("layout"): "halftone" a CMYK print (magazine or newsprint paper, its own white and
ink strengths): the photo's light separated into cyan, magenta, yellow and black (grey-
component replacement), each ink an amplitude-modulated round-dot screen at its classic angle
(cyan 15, magenta 75, yellow 0, black 45 degrees; one screen cell = one display unit), the dots
growing from circles into the inverse (round holes) above half cover, with mechanical dot gain
and plate misregistration; the inks overprint as filters (Neugebauer primaries from the product
of their transmittances), the rosette is the structure; "grille" an aperture-grille CRT:
continuous vertical phosphor stripes (red, green, blue, 55-85 % of each third lit) with no
vertical mask, the beam's Gaussian scan lines (0.45-0.9 of a unit apart) whose width blooms
with brightness (the lines' light always sums to the held colour), phosphors that are not pure,
and one or two damper wires' shadows across the tube (in the target too: they are on the
screen); "privacy" a phone's RGB-stripe LCD under a micro-louvre privacy film: the panel's sub-
pixels and black matrix, and above them the film's opaque slats (a grating of 0.45-0.95 units
at 2-9 degrees to the columns) whose open share falls with the horizontal angle at which the
camera sees each point (the film's mean transmission and its haze are in the target; the slats'
grating is not).

Camera: a normal lens (focal length 1.0-1.6 frame widths), the display turned by a yaw and tilt
(up to 12 degrees; 2 for the wide bands) and a roll; the drawn pitch (0.5-2 camera px a display
unit: 30 % within 0.3-3 % of 1, 25 % beating at 4-8 px, 15 % near 0.5 or 2, the rest anywhere)
is along the display's rows at the frame's centre. The hand's tremor during the rolling
shutter's readout shifts each row by its own amount (a slow wobble of up to 0.6 px, less for
the wide bands): the bands bend. Lens: defocus through a six-bladed iris (a hexagon of 0.1-0.4
px, turned), a little spherical aberration's halo (1-5 % of the light). Two sensors ("fusion",
65 %): a monochrome camera (no colour filter: more light, less noise) on the output grid and a
colour camera with 0.72-0.9 as many pixels a side, turned by up to 0.4 degrees and shifted
against it (so it samples the display at another pitch and beats at another period); each sees
the display through its own lens (its hexagon 0.15-0.6 px). Otherwise ("bayer") the colour
camera alone on the output grid. Colour sensor: filter crosstalk (2-10 %), RGGB Bayer, Poisson-
Gaussian noise (full wells of 1 000-7 000 electrons, the monochrome camera's 2.4 times more;
read noise 1.5-4), 10-bit raw, demosaicked in the frequency domain (luma and the two chroma
carriers at (1/2, 1/2) and (1/2, 0) / (0, 1/2) cycles a pixel separated by low-pass filters, as
Alleysson's: chroma that a fine luma pattern leaks into its carriers comes out as false
colour). Fusion: the colour image warped onto the monochrome grid, the luma taken from the
monochrome camera (matched to the colour camera's luma at large scale), the colour from the
colour camera. ISP: false-colour suppression (chroma's fine part pulled towards its local mean
where the luma has fine detail, leaving the broad chroma bands), a strong edge-aware chroma
smoothing (a joint bilateral guided by luma, 3-7 px), the HLG transfer curve, luma sharpening
by a difference of Gaussians; HEIF (x265 through libheif's heif-enc, 4:2:0, quality 45-85) or,
in a quarter of the shots, a JPEG at 4:2:0 through PIL (70-92).

Target: the display's held colours (the print's contone colour with the same inks, dot gain
and paper, the CRT's and LCD's colours with the film's mean transmission and haze), no
structure, through the same geometry, the output camera's lens and pixels and the HLG
curve; no noise, sensor, fusion, ISP or codec. Strength s blends the structure towards its
mean (faint moire keeps the target); s = 0 takes the input itself as the target.

Severity, set on the screen photos alone before any model was measured on them
(`tools/eval/moire_colour.py --generator fusion --severity`: 28 validation photos, NV12): the
112 moire frames 28.12 dB RGB (29.67 luma) against their targets, the 28 faint ones 32.30
(34.11); by band period (frames, RGB dB) under 5 px 7 at 24.4, 5-8 px 18 at 28.1, 8-12 px 19
at 26.6, 12-20 px 10 at 29.8, 20-35 px 29 at 29.1, 35-50 px 4 at 28.1, over 50 px 25 at 28.6;
by display halftone 28.0, grille 28.4, privacy 27.8.

info: pitch (camera px a display unit along its rows), beat (period in camera px of the
widest aliased band among the display's fundamentals at the frame's centre, on the output
grid; inf when none aliases), layout, strength, camera ("fusion" or "bayer").
"""

import io
import math
import os
import subprocess
import tempfile

import cv2
import numpy as np
from PIL import Image

SS = 3  # samples a camera pixel along each axis
LAYOUTS = ("halftone", "grille", "privacy")
SCREEN_ANGLES = (15.0, 75.0, 0.0, 45.0)  # cyan, magenta, yellow, black


def _phi(z):
    """The standard normal distribution function (vectorised, float32)."""
    return 0.5 * (1.0 + _erf(z / math.sqrt(2.0)))


def _erf(x):
    # Abramowitz-Stegun 7.1.26, |error| < 1.5e-7: fast enough for millions of samples.
    s = np.sign(x)
    a = np.abs(x)
    t = 1.0 / (1.0 + 0.3275911 * a)
    y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t \
        * np.exp(-a * a)
    return s * y


def _srgb_decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def _hlg(e):
    """BT.2100 HLG OETF, scene light in [0, 1] -> [0, 1]."""
    a, b, c = 0.17883277, 0.28466892, 0.55991073
    e = np.clip(e, 0.0, 1.0)
    return np.where(e <= 1 / 12, np.sqrt(3 * e), a * np.log(np.maximum(12 * e - b, 1e-6)) + c)


# --- geometry ------------------------------------------------------------------------------
class _Geometry:
    """Output-camera pixel (x, y) -> display point (u, v) in display units."""

    def __init__(self, size, rng, pitch, roll_deg, wide):
        h, w = size
        self.cx, self.cy = (w - 1) / 2.0, (h - 1) / 2.0
        f = rng.uniform(1.0, 1.6) * w
        lim = 2.0 if wide else 12.0
        yaw, tilt = np.radians(rng.uniform(-lim, lim)), np.radians(rng.uniform(-lim, lim))
        cyw, syw, ct, st = np.cos(yaw), np.sin(yaw), np.cos(tilt), np.sin(tilt)
        rot = np.array([[cyw, 0, syw], [0, 1, 0], [-syw, 0, cyw]]) @ np.array([[1, 0, 0], [0, ct, -st], [0, st, ct]])
        # Plane through (0, 0, f) with axes rot[:, 0], rot[:, 1]: image = K [r1 r2 t] q.
        hom = np.diag([f, f, 1.0]) @ np.c_[rot[:, 0], rot[:, 1], [0, 0, f]]
        self.inv = np.linalg.inv(hom)
        self.f = f
        self.yaw_axis = rot[:, 0]
        # Normalise so that at the centre d(u, v)/d(x, y) = Rot(roll) / pitch.
        q0 = self._plane(np.array([0.0]), np.array([0.0]))
        e = 0.5
        qx = self._plane(np.array([e, -e]), np.array([0.0, 0.0]))
        qy = self._plane(np.array([0.0, 0.0]), np.array([e, -e]))
        j0 = np.array([[qx[0][0] - qx[0][1], qy[0][0] - qy[0][1]],
                       [qx[1][0] - qx[1][1], qy[1][0] - qy[1][1]]]) / (2 * e)
        r = np.radians(roll_deg)
        rr = np.array([[np.cos(r), -np.sin(r)], [np.sin(r), np.cos(r)]])
        self.a = rr @ np.linalg.inv(j0) / pitch
        self.q0 = np.array([q0[0][0], q0[1][0]])
        self.phase = rng.uniform(0, 1, 2)
        # The rolling shutter: each row read later, the hand's slow wobble.
        self.wob_amp = rng.uniform(0.0, 0.15 if wide else 0.6)
        self.wob_len = rng.uniform(120, 500)
        self.wob_phase = rng.uniform(0, 2 * np.pi)
        self.pitch = pitch

    def _plane(self, x, y):
        d = self.inv @ np.vstack([x.ravel(), y.ravel(), np.ones(x.size)])
        return d[0] / d[2], d[1] / d[2]

    def display(self, x, y):
        x = x + self.wob_amp * np.sin(2 * np.pi * y / self.wob_len + self.wob_phase)
        qx, qy = self._plane(x - self.cx, y - self.cy)
        dq = np.vstack([qx - self.q0[0], qy - self.q0[1]])
        uv = self.a @ dq
        return (uv[0].reshape(x.shape) + self.phase[0]).astype(np.float64), \
            (uv[1].reshape(x.shape) + self.phase[1]).astype(np.float64)

    def jacobian_centre(self):
        e = 0.5
        c = np.array([self.cx, self.cy])
        ux, vx = self.display(np.array([c[0] + e, c[0] - e]), np.array([c[1], c[1]]))
        uy, vy = self.display(np.array([c[0], c[0]]), np.array([c[1] + e, c[1] - e]))
        return np.array([[ux[0] - ux[1], uy[0] - uy[1]], [vx[0] - vx[1], vy[0] - vy[1]]]) / (2 * e)

    def view_angle(self, x, y):
        """Horizontal angle (radians) at which the camera sees the display at (x, y)."""
        ray = np.stack([x - self.cx, y - self.cy, np.full_like(x, self.f)], -1)
        ray /= np.linalg.norm(ray, axis=-1, keepdims=True)
        return np.arcsin(np.clip(ray @ self.yaw_axis, -1, 1))


def _samples(geo, grid_h, grid_w, to_out):
    """Sample points of a camera grid (SS x SS a pixel) in output-camera coordinates, their
    display coordinates and the Jacobian d(u, v)/d(sample index)."""
    iy, ix = np.mgrid[0:grid_h * SS, 0:grid_w * SS].astype(np.float64)
    gx, gy = (ix + 0.5) / SS - 0.5, (iy + 0.5) / SS - 0.5
    x, y = to_out(gx, gy)
    u, v = geo.display(x, y)
    jac = tuple(g.astype(np.float32) for g in (np.gradient(u, axis=1), np.gradient(u, axis=0),
                                               np.gradient(v, axis=1), np.gradient(v, axis=0)))
    # Display coordinates stay below a few thousand units: float32 keeps 1e-3 of a unit.
    return x.astype(np.float32), y.astype(np.float32), u.astype(np.float32), v.astype(np.float32), jac


def _footprint(jac, nu, nv):
    """Width (display units, one sigma) of a sample's footprint along the display-plane
    normal (nu, nv): a Gaussian of 0.4 of a sample per axis (what keeps the sample grid from
    aliasing the display's fine harmonics; the lens blurs far more)."""
    du_dx, du_dy, dv_dx, dv_dy = jac
    # Covariance J J^T / 12 projected on n.
    a = nu * du_dx + nv * dv_dx
    b = nu * du_dy + nv * dv_dy
    return 0.4 * np.sqrt(a * a + b * b) + 1e-4


def _cover(sdf, width):
    """Coverage of the region sdf < 0 seen through a footprint of `width`, as an edge's."""
    return _phi(-sdf / width)


def _stripe(x, half, width):
    """A periodic stripe (period 1, centred on the integers, half-width `half`) seen through a
    Gaussian footprint of `width`: the box's exact blur, summed over its nearest periods."""
    d = x - np.round(x)
    out = np.zeros_like(d)
    for n in (-2, -1, 0, 1, 2):
        out += _phi((half - d - n) / width) - _phi((-half - d - n) / width)
    return out


def _spot(c, fa, fb, ca, sa):
    """A round-dot cell: a dot of area c at its centre (c <= 1/2) or a hole of area 1 - c at
    its corners; its signed distance and the normal along which it is measured."""
    r_dot = np.sqrt(np.minimum(c, 0.5) / np.pi)
    r_hole = np.sqrt(np.maximum(1 - c, 0.0) / np.pi)
    ga, gb = 0.5 - np.abs(fa), 0.5 - np.abs(fb)
    dot = c <= 0.5
    sdf = np.where(dot, np.hypot(fa, fb) - r_dot, r_hole - np.hypot(ga, gb))
    na, nb = np.where(dot, fa, ga), np.where(dot, fb, gb)
    nn = np.hypot(na, nb) + 1e-6
    return sdf, (ca * na - sa * nb) / nn, (sa * na + ca * nb) / nn


_SPOT_C = np.linspace(0, 1, 33)
_SPOT_W = np.geomspace(0.01, 0.8, 17)
_spot_mean = None


def _spot_table():
    """The mean cover of a cell seen through footprints of width w (edge coverage over a
    curved rim is not area-true for wide footprints), on a grid of (c, w)."""
    global _spot_mean
    if _spot_mean is None:
        g = (np.arange(64) + 0.5) / 64 - 0.5
        fb, fa = np.meshgrid(g, g, indexing="ij")
        tab = np.zeros((len(_SPOT_C), len(_SPOT_W)))
        for i, c in enumerate(_SPOT_C):
            sdf, _, _ = _spot(np.full_like(fa, c), fa, fb, 1.0, 0.0)
            for j, w in enumerate(_SPOT_W):
                tab[i, j] = _cover(sdf, w).mean()
        _spot_mean = tab.astype(np.float32)
    return _spot_mean


def _spot_cover(c, fa, fb, ca, sa, jac):
    """Area-true cover of a round-dot cell: the edge coverage rescaled so that its mean over
    the cell is c whatever the footprint."""
    sdf, nu, nv = _spot(c, fa, fb, ca, sa)
    w = _footprint(jac, nu, nv)
    a = _cover(sdf, w)
    tab = _spot_table()
    ci = np.clip(c * (len(_SPOT_C) - 1), 0, len(_SPOT_C) - 1.001)
    wi = np.clip(np.interp(np.log(w), np.log(_SPOT_W), np.arange(len(_SPOT_W))), 0, len(_SPOT_W) - 1.001)
    i0, j0 = ci.astype(int), wi.astype(int)
    fi, fj = ci - i0, wi - j0
    m = ((1 - fi) * (1 - fj) * tab[i0, j0] + fi * (1 - fj) * tab[i0 + 1, j0] + (1 - fi) * fj * tab[i0, j0 + 1]
         + fi * fj * tab[i0 + 1, j0 + 1])
    dot = c <= 0.5
    a = np.where(dot, a * c / np.maximum(m, 1e-6), 1 - (1 - a) * (1 - c) / np.maximum(1 - m, 1e-6))
    return np.clip(a, 0, 1)


# --- displays ------------------------------------------------------------------------------
def _photo_at(photo_lin, x, y):
    return cv2.remap(photo_lin, x.astype(np.float32), y.astype(np.float32), cv2.INTER_LINEAR,
                     borderMode=cv2.BORDER_REFLECT)


class _Halftone:
    def __init__(self, rng):
        news = rng.random() < 0.4
        self.paper = np.array([0.80, 0.79, 0.72]) * rng.uniform(0.95, 1.02) if news else \
            np.array([0.93, 0.93, 0.91]) * rng.uniform(0.97, 1.02)
        k = rng.uniform(0.75, 0.95) if news else rng.uniform(0.9, 1.05)
        # Each ink's transmittance (two passes folded in) in R, G, B.
        self.inks = np.array([[0.12, 0.62, 0.88], [0.85, 0.14, 0.55], [0.93, 0.86, 0.10], [0.07, 0.07, 0.08]])
        self.inks = (1 - (1 - self.inks) * k).astype(np.float32)
        self.paper = self.paper.astype(np.float32)
        self.gain = rng.uniform(0.08, 0.22) if news else rng.uniform(0.03, 0.12)
        self.gcr = rng.uniform(0.3, 0.9)
        self.angles = np.radians(np.array(SCREEN_ANGLES) + rng.uniform(-0.5, 0.5, 4))
        self.shift = rng.uniform(0, 1, (4, 2))
        self.misreg = rng.normal(0, 0.08, (4, 2))

    def coverages(self, rgb_disp):
        """Display-referred RGB (0..1) -> ink coverages (C, M, Y, K) with dot gain."""
        cmy = 1 - rgb_disp
        k = np.float32(self.gcr) * cmy.min(-1)
        cmy = (cmy - k[..., None]) / np.maximum(1 - k[..., None], np.float32(1e-3))
        cov = np.concatenate([cmy, k[..., None]], -1)
        return np.clip(cov + np.float32(2 * self.gain) * cov * (1 - cov), 0, 1)

    def light(self, cov):
        t = np.ones(cov.shape[:-1] + (3,), np.float32)
        for i in range(4):
            t *= 1 - cov[..., i:i + 1] * (1 - self.inks[i])
        return t * self.paper

    def render(self, u, v, jac, held, s):
        cov = self.coverages(held)
        out = np.ones(u.shape + (3,), np.float32)
        for i in range(4):
            ca, sa = np.cos(self.angles[i]), np.sin(self.angles[i])
            a = ca * u + sa * v + self.shift[i, 0] + self.misreg[i, 0]
            b = -sa * u + ca * v + self.shift[i, 1] + self.misreg[i, 1]
            fa, fb = a - np.floor(a) - 0.5, b - np.floor(b) - 0.5  # within the cell, centred
            c = cov[..., i]
            a_cov = _spot_cover(c, fa, fb, ca, sa, jac)
            a_cov = c + s * (a_cov - c)
            out *= 1 - a_cov[..., None] * (1 - self.inks[i])
        return out * self.paper

    def target(self, held):
        return self.light(self.coverages(held))

    def fundamentals(self):
        f = []
        for ang in self.angles:
            f += [(np.cos(ang), np.sin(ang)), (-np.sin(ang), np.cos(ang))]
        return f


class _Grille:
    def __init__(self, rng):
        self.fill = rng.uniform(0.55, 0.85)
        self.line = rng.uniform(0.45, 0.9)  # scan-line pitch, display units
        self.beam = rng.uniform(0.22, 0.34)  # beam sigma at mid grey, a share of the line pitch
        self.bloom = rng.uniform(0.3, 0.8)
        self.order = rng.permutation(3) if rng.random() < 0.15 else np.arange(3)
        p = rng.uniform(0.02, 0.08)
        self.phosphor = (np.eye(3) * (1 - 2 * p) + p).astype(np.float32)  # each stripe's light in R, G, B
        self.wires = []
        for _ in range(int(rng.integers(1, 3))):
            self.wires.append((rng.uniform(-0.4, 0.4), rng.uniform(0.6, 1.4), rng.uniform(0.3, 0.6)))
        self.wire_frame = rng.uniform(0.3, 0.7)

    def render(self, u, v, jac, held, s, y_frac):
        lum = held @ np.array([0.2126, 0.7152, 0.0722], np.float32)
        fp_u = _footprint(jac, 1.0, 0.0)
        fp_v = _footprint(jac, 0.0, 1.0)
        # Phosphor stripes: each a third of a unit, lit over `fill` of it, of mean 1; stripe k
        # is driven by the held colour's primary k and glows with phosphor[k].
        struct = np.zeros(u.shape + (3,), np.float32)
        for k in range(3):
            cov = _stripe(u - (self.order[k] + 0.5) / 3.0, self.fill / 6.0, fp_u) / (self.fill / 3.0)
            struct += (cov * held[..., k])[..., None] * self.phosphor[k]
        # Scan lines: a Gaussian across each line, wider where the beam is brighter; normalised
        # over the line pitch so that the light sums to the held colour.
        sig = self.line * self.beam * (0.7 + self.bloom * lum)
        sig_eff = np.sqrt(sig * sig + fp_v * fp_v)
        t = v / self.line
        d = (t - np.round(t)) * self.line
        prof = sum(np.exp(-0.5 * ((d + n * self.line) / sig_eff) ** 2) for n in range(-2, 3))
        prof *= self.line / (np.sqrt(2 * np.pi) * sig_eff)
        struct *= prof[..., None]
        mean = held @ self.phosphor.T
        return (mean + s * (struct - mean)) * self._wires(y_frac)[..., None]

    def _wires(self, y_frac):
        m = np.ones_like(y_frac)
        for pos, width_px, depth in self.wires:
            m *= 1 - depth * np.exp(-0.5 * ((y_frac - 0.5 - pos * self.wire_frame) / (width_px * 0.0012)) ** 2)
        return m

    def target(self, held, y_frac):
        return (held @ self.phosphor.T) * self._wires(y_frac)[..., None]

    def fundamentals(self):
        # The scan lines count where the beam leaves them apart (their first harmonic's depth).
        sig = self.line * self.beam * (0.7 + 0.5 * self.bloom)
        lines = 2 * math.exp(-2 * (math.pi * sig / self.line) ** 2) > 0.1
        return [(1.0, 0.0)] + ([(0.0, 1.0 / self.line)] if lines else [])


class _Privacy:
    def __init__(self, rng):
        self.col = rng.uniform(0.6, 0.8)  # sub-pixel column lit
        self.row = rng.uniform(0.72, 0.9)
        self.bgr = rng.random() < 0.3
        self.pitch_l = rng.uniform(0.45, 0.95)
        self.ang_l = np.radians(rng.uniform(2, 9) * rng.choice([-1, 1]))
        self.slat = rng.uniform(0.1, 0.22)  # slat thickness, a share of the louvre pitch
        self.aspect = rng.uniform(0.6, 1.4)  # slat height over the open gap
        self.haze = rng.uniform(0.005, 0.03)
        self.phase = rng.uniform(0, 1)

    def _open(self, theta):
        # The open share of each louvre gap at the horizontal view angle theta.
        return np.clip(1 - self.aspect * np.abs(np.tan(theta)), 0.05, 1)

    def render(self, u, v, jac, held, s, theta):
        fp_u = _footprint(jac, 1.0, 0.0)
        fp_v = _footprint(jac, 0.0, 1.0)
        # The panel: three columns a pixel, a black matrix between rows.
        out = np.zeros(u.shape + (3,), np.float32)
        rows = _stripe(v - 0.5, self.row / 2, fp_v) / self.row
        for k in range(3):
            ch = 2 - k if self.bgr else k
            out[..., ch] += _stripe(u - (k + 0.5) / 3.0, self.col / 6.0, fp_u) / (self.col / 3.0)
        panel = out * rows[..., None]
        # The film: slats at an angle; each gap's open part is shifted by the view angle (the
        # slats stand on the film), of width open * (1 - slat) of the louvre pitch.
        ca, sa = np.cos(self.ang_l), np.sin(self.ang_l)
        w = (ca * u + sa * v) / self.pitch_l + self.phase
        nu, nv = ca, sa
        fp_w = _footprint(jac, nu, nv) / self.pitch_l
        op = self._open(theta) * (1 - self.slat)
        film = _stripe(w, op / 2, fp_w) / op  # mean 1 over a louvre period
        struct = panel * film[..., None]
        mean_t = self._open(theta)[..., None] * (1 - self.slat)
        return held * mean_t * (1 + s * (struct - 1)) + self.haze

    def target(self, held, theta):
        return held * (self._open(theta)[..., None] * (1 - self.slat)) + self.haze

    def fundamentals(self):
        ca, sa = np.cos(self.ang_l), np.sin(self.ang_l)
        return [(1.0, 0.0), (0.0, 1.0), (ca / self.pitch_l, sa / self.pitch_l)]


# --- camera --------------------------------------------------------------------------------
def _hexagon_psf(radius, angle, halo, ss):
    """Defocus through a six-bladed iris of `radius` px (on the sample grid), with a faint
    wide halo of spherical aberration; normalised to 1."""
    r = max(radius * ss, 0.3)
    n = int(math.ceil(r * 2.5)) + 1
    yy, xx = np.mgrid[-n:n + 1, -n:n + 1].astype(np.float64)
    sub = 4
    acc = np.zeros_like(xx)
    for oy in range(sub):
        for ox in range(sub):
            px = xx + (ox + 0.5) / sub - 0.5
            py = yy + (oy + 0.5) / sub - 0.5
            ang = np.arctan2(py, px) - angle
            # Distance to a regular hexagon's edge in direction ang: apothem / cos(local angle).
            loc = np.mod(ang, np.pi / 3) - np.pi / 6
            edge = r * np.cos(np.pi / 6) / np.cos(loc)
            acc += np.hypot(px, py) <= edge
    k = acc / acc.sum()
    g = np.exp(-0.5 * (xx * xx + yy * yy) / (1.8 * r) ** 2)
    k = (1 - halo) * k + halo * g / g.sum()
    return (k / k.sum()).astype(np.float32)


def _aperture(fill, ss):
    """A pixel's light-sensitive width `fill` (of a pixel) as a 1-D box on the sample grid,
    its end samples weighted by their overlap."""
    half = fill * ss / 2.0
    n = int(math.ceil(half - 0.5))
    t = np.arange(-n, n + 1, dtype=np.float64)
    k = np.clip(np.minimum(t + 0.5, half) - np.maximum(t - 0.5, -half), 0, 1)
    return (k / k.sum()).astype(np.float32)


def _optics(light_ss, psf, fill):
    """The lens's spread and the pixel's aperture over the sample grid, read at the pixel
    centres (the middle sample of each SS x SS block)."""
    ap = _aperture(fill, SS)
    k = cv2.filter2D(np.pad(psf, len(ap) // 2), -1, np.outer(ap, ap), borderType=cv2.BORDER_CONSTANT)
    blurred = cv2.filter2D(light_ss.astype(np.float32), -1, k, borderType=cv2.BORDER_REFLECT)
    return blurred[SS // 2::SS, SS // 2::SS]


def _raw(rgb, rng, full_well, read, bayer):
    """Poisson-Gaussian noise and a 10-bit converter; bayer: an RGGB mosaic."""
    if bayer:
        h, w = rgb.shape[:2]
        yy, xx = np.mgrid[0:h, 0:w]
        ch = np.where((yy % 2 == 0) & (xx % 2 == 0), 0, np.where((yy % 2 == 1) & (xx % 2 == 1), 2, 1))
        sig = np.take_along_axis(rgb, ch[..., None], -1)[..., 0]
    else:
        sig = rgb
    e = rng.poisson(np.clip(sig, 0, None) * full_well).astype(np.float64) + rng.normal(0, read, sig.shape)
    dn = np.clip(np.rint(e / full_well * 959 + 64), 0, 1023)
    return (dn - 64) / 959.0


def _demosaic_frequency(cfa, sigma_c):
    """RGGB mosaic -> RGB by separating luma and the two chroma carriers in the frequency
    domain: cfa = L + C1 (-1)^(x+y) + C2 ((-1)^x + (-1)^y); R = L + C1 + 2 C2, G = L - C1,
    B = L + C1 - 2 C2."""
    h, w = cfa.shape
    yy, xx = np.mgrid[0:h, 0:w]
    a = np.where(xx % 2 == 0, 1.0, -1.0)
    b = np.where(yy % 2 == 0, 1.0, -1.0)
    lp = lambda z: cv2.GaussianBlur(z.astype(np.float32), (0, 0), sigma_c)  # noqa: E731
    c1 = lp(cfa * a * b)
    c2 = 0.5 * (lp(cfa * a) + lp(cfa * b))
    lum = cfa - c1 * a * b - c2 * (a + b)
    return np.dstack([lum + c1 + 2 * c2, lum - c1, lum + c1 - 2 * c2])


def _rgb_to_ycc(rgb):
    y = rgb @ np.array([0.299, 0.587, 0.114])
    return y, rgb[..., 2] - y, rgb[..., 0] - y


def _ycc_to_rgb(y, cb, cr):
    r = y + cr
    b = y + cb
    g = (y - 0.299 * r - 0.114 * b) / 0.587
    return np.dstack([r, g, b])


def _joint_bilateral(ch, guide, radius, sigma_r):
    """Edge-aware smoothing of `ch` guided by `guide` (both float32 2-D)."""
    out = np.zeros_like(ch)
    wsum = np.zeros_like(ch)
    sig_s = radius / 2.0
    pc = np.pad(ch, radius, mode="reflect")
    pg = np.pad(guide, radius, mode="reflect")
    h, w = ch.shape
    step = max(1, radius // 3)
    for dy in range(-radius, radius + 1, step):
        for dx in range(-radius, radius + 1, step):
            ws = math.exp(-0.5 * (dx * dx + dy * dy) / (sig_s * sig_s))
            g = pg[radius + dy:radius + dy + h, radius + dx:radius + dx + w]
            wr = ws * np.exp(-0.5 * ((g - guide) / sigma_r) ** 2)
            out += wr * pc[radius + dy:radius + dy + h, radius + dx:radius + dx + w]
            wsum += wr
    return out / wsum


def _heif(rgb_u8, quality):
    with tempfile.TemporaryDirectory(prefix="screen-fusion-") as d:
        src, enc, dec = (os.path.join(d, n) for n in ("in.png", "out.heic", "back.png"))
        Image.fromarray(rgb_u8).save(src)
        subprocess.run(["heif-enc", "-q", str(int(quality)), "-o", enc, src], check=True, capture_output=True)
        subprocess.run(["heif-convert", enc, dec], check=True, capture_output=True)
        return np.asarray(Image.open(dec).convert("RGB")).copy()


def _jpeg420(rgb_u8, quality):
    buf = io.BytesIO()
    Image.fromarray(rgb_u8).save(buf, format="JPEG", quality=int(quality), subsampling=2)
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB")).copy()


# Regimes of the pitch (camera px a display unit) and their shares: wide bands near 1, beats
# of 4-8 px, fine carriers near 1/2 and 2, anything between 1/2 and 2.
_PITCH_SHARES = (0.30, 0.25, 0.15, 0.30)


def _draw_pitch(rng):
    regime = int(rng.choice(len(_PITCH_SHARES), p=_PITCH_SHARES))
    sign = 1.0 if rng.random() < 0.5 else -1.0
    if regime == 0:
        return 1.0 + sign * rng.uniform(0.003, 0.03)
    if regime == 1:
        return 1.0 / (1.0 + sign / rng.uniform(4, 8))
    if regime == 2:
        return (2.0 if sign > 0 else 0.5) * (1 + rng.uniform(-0.04, 0.04))
    return float(2.0 ** rng.uniform(-1, 1))


def _beat(fundamentals, jac):
    """Period (camera px) of the widest aliased band of the fundamentals at the centre."""
    widest = 0.0
    for fu, fv in fundamentals:
        f = jac.T @ np.array([fu, fv])  # cycles a camera px
        if np.max(np.abs(f)) <= 0.5 or np.hypot(*f) > 3.0:
            continue
        folded = f - np.round(f)
        n = np.hypot(*folded)
        if n < 1e-9:
            continue
        widest = max(widest, 1.0 / n)
    return widest if widest > 0 else math.inf


def shoot(photo_rgb, rng, strength=None, pitch=None, roll_deg=None):
    photo = np.asarray(photo_rgb)
    if photo.ndim != 3 or photo.shape[2] != 3:
        raise ValueError("shoot takes an RGB photo (H x W x 3)")
    h, w = photo.shape[:2]
    s = float(rng.uniform(0.3, 1.0) if strength is None else strength)
    pitch = float(_draw_pitch(rng) if pitch is None else pitch)
    roll = float((rng.uniform(-15, 15) if rng.random() < 0.3 else rng.normal(0, 1.0)) if roll_deg is None
                 else roll_deg)
    layout = LAYOUTS[int(rng.integers(0, len(LAYOUTS)))]
    fusion = rng.random() < 0.65
    wide = abs(pitch - 1) < 0.05
    geo = _Geometry((h, w), rng, pitch, roll, wide)
    disp = photo.astype(np.float64) / 255.0
    lin = _srgb_decode(disp).astype(np.float32)
    if layout == "halftone":
        screen = _Halftone(rng)
    elif layout == "grille":
        screen = _Grille(rng)
    else:
        screen = _Privacy(rng)
    exposure = rng.uniform(0.7, 0.95) / (0.95 if layout == "halftone" else 1.0)

    def scene(grid_h, grid_w, to_out, structured):
        x, y, u, v, jac = _samples(geo, grid_h, grid_w, to_out)
        if layout == "halftone":
            # The separation aims at the photo's light (the prepress curve): coverage from linear values.
            held = _photo_at(lin, x, y)
            return screen.render(u, v, jac, held, s) if structured else screen.target(held)
        if layout == "grille":
            # The beam is continuous along the line: the photo at the line's centre.
            jinv = np.linalg.inv(geo.jacobian_centre())
            t = v / screen.line
            dvl = (np.round(t) - t) * screen.line
            held = _photo_at(lin, x + jinv[0, 1] * dvl, y + jinv[1, 1] * dvl)
            yf = y / h
            return screen.render(u, v, jac, held, s, yf) if structured else screen.target(held, yf)
        # The LCD: each pixel's colour is the photo at its centre.
        jinv = np.linalg.inv(geo.jacobian_centre())
        du, dv = np.floor(u) + 0.5 - u, np.floor(v) + 0.5 - v
        held = _photo_at(lin, x + jinv[0, 0] * du + jinv[0, 1] * dv, y + jinv[1, 0] * du + jinv[1, 1] * dv)
        theta = geo.view_angle(x, y)
        return screen.render(u, v, jac, held, s, theta) if structured else screen.target(held, theta)

    ident = lambda gx, gy: (gx, gy)  # noqa: E731
    psf_out = _hexagon_psf(rng.uniform(0.1, 0.4), rng.uniform(0, np.pi / 3), rng.uniform(0.01, 0.05), SS)
    fill_out = rng.uniform(0.4, 0.85)
    light_out = _optics(scene(h, w, ident, True), psf_out, fill_out) * exposure
    target_lin = _optics(scene(h, w, ident, False), psf_out, fill_out) * exposure

    if fusion:
        k = rng.uniform(0.72, 0.9)
        ang = np.radians(rng.uniform(-0.4, 0.4))
        off = rng.uniform(-3, 3, 2)
        ch_, cw_ = int(round(h * k)), int(round(w * k))
        ca, sa = np.cos(ang), np.sin(ang)
        cxo, cyo = (w - 1) / 2, (h - 1) / 2
        cxc, cyc = (cw_ - 1) / 2, (ch_ - 1) / 2

        def colour_to_out(gx, gy):
            dx, dy = (gx - cxc) / k, (gy - cyc) / k
            return cxo + ca * dx - sa * dy + off[0], cyo + sa * dx + ca * dy + off[1]

        psf_c = _hexagon_psf(rng.uniform(0.15, 0.6), rng.uniform(0, np.pi / 3), rng.uniform(0.01, 0.05), SS)
        light_c = _optics(scene(ch_, cw_, colour_to_out, True), psf_c, rng.uniform(0.4, 0.85)) * exposure
        mono_sens = np.array([0.30, 0.42, 0.28])
    else:
        light_c, ch_, cw_ = light_out, h, w

    # Colour camera: crosstalk, Bayer, noise, frequency-domain demosaic, white balance back.
    xt = rng.uniform(0.02, 0.1)
    cross = np.eye(3) * (1 - 2 * xt) + xt
    full = rng.uniform(1000, 7000)
    read = rng.uniform(1.5, 4.0)
    cfa = _raw(light_c @ cross.T, rng, full, read, True)
    rgb_c = _demosaic_frequency(cfa, rng.uniform(0.9, 1.4)) @ np.linalg.inv(cross).T
    if fusion:
        # The colour image onto the monochrome grid (the fusion's registration).
        oy, ox = np.mgrid[0:h, 0:w].astype(np.float64)
        dx, dy = ox - cxo - off[0], oy - cyo - off[1]
        mx = cxc + k * (ca * dx + sa * dy)
        my = cyc + k * (-sa * dx + ca * dy)
        rgb_c = cv2.remap(rgb_c.astype(np.float32), mx.astype(np.float32), my.astype(np.float32), cv2.INTER_LINEAR,
                          borderMode=cv2.BORDER_REFLECT).astype(np.float64)
        mono = _raw(light_out @ mono_sens, rng, full * 2.4, read, False)
        yc = rgb_c @ np.array([0.299, 0.587, 0.114])
        big = rng.uniform(6, 14)
        lp = lambda z: cv2.GaussianBlur(z.astype(np.float32), (0, 0), big).astype(np.float64)  # noqa: E731
        y_f = mono * lp(yc) / np.maximum(lp(mono), 1e-4)
        rgb = rgb_c * (y_f / np.maximum(yc, 1e-4))[..., None]
        rgb = np.where((yc < 1e-3)[..., None], rgb_c, rgb)
    else:
        rgb = rgb_c
    rgb = np.clip(rgb, 0, 1.2)

    # ISP: false-colour suppression, edge-aware chroma smoothing, HLG, sharpening, codec.
    y, cb, cr = _rgb_to_ycc(rgb)
    detail = np.abs(y - cv2.GaussianBlur(y.astype(np.float32), (0, 0), 1.0))
    fine = cv2.GaussianBlur(detail.astype(np.float32), (0, 0), 2.0)
    if rng.random() < 0.7:
        # Chroma's fine part pulled towards its local mean where the luma has fine detail.
        sup = 1.0 / (1.0 + (fine / rng.uniform(0.006, 0.02)) ** 2)
        sc = rng.uniform(2.0, 4.0)
        cb_l = cv2.GaussianBlur(cb.astype(np.float32), (0, 0), sc)
        cr_l = cv2.GaussianBlur(cr.astype(np.float32), (0, 0), sc)
        cb, cr = cb_l + sup * (cb - cb_l), cr_l + sup * (cr - cr_l)
    rad = int(rng.integers(3, 8))
    guide = y.astype(np.float32)
    sr = rng.uniform(0.04, 0.12)
    cb = _joint_bilateral(cb.astype(np.float32), guide, rad, sr)
    cr = _joint_bilateral(cr.astype(np.float32), guide, rad, sr)
    rgb = _ycc_to_rgb(y, cb, cr)
    out = _hlg(rgb)
    tgt = _hlg(target_lin)
    yo = out @ np.array([0.299, 0.587, 0.114])
    sh = rng.uniform(0.2, 0.8)
    yb = cv2.GaussianBlur(yo.astype(np.float32), (0, 0), rng.uniform(0.8, 1.6))
    out = out + (sh * (yo - yb))[..., None]
    out_u8 = np.clip(np.rint(out * 255), 0, 255).astype(np.uint8)
    out_u8 = _jpeg420(out_u8, rng.uniform(70, 92)) if rng.random() < 0.25 else _heif(out_u8, rng.uniform(45, 85))
    tgt_u8 = np.clip(np.rint(tgt * 255), 0, 255).astype(np.uint8)
    info = dict(pitch=pitch, beat=_beat(screen.fundamentals(), geo.jacobian_centre()), layout=layout,
                strength=s, camera="fusion" if fusion else "bayer")
    if s <= 0:
        tgt_u8 = out_u8.copy()
    return out_u8, tgt_u8, info
