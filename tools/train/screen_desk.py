"""Screen moire, generator "desk": a desk or wall display (IPS or TN LCD, a shadow-mask CRT, an
LED wall) photographed by a wide phone camera with an RYYB or RGGB sensor, exposure-bracketed
HDR and local tone mapping, night noise reduction, a 2x digital zoom now and then and a JPEG
with its own chroma filter. Written for validation; now trained
on (tools/train/retune_moire_rgb.py, rounds "all6" and "wide7").

    take(photo_rgb, rng, strength=None, pitch=None, roll_deg=None)
        -> (input uint8 HxWx3, target uint8 HxWx3, info)

Rendering (apart from a mask drawn in camera samples, rays, exact areas, Fourier harmonics or
splatted emitters): one period cell of the display is drawn as a texture (32 samples a panel
unit), blurred periodically in the panel's own plane (in the FFT of the cell) by what lies in
that plane, a matte anti-glare diffuser, and by the lens's defocus carried into panel units
(0-0.15 sensor px) through the pitch at the frame's centre (at least enough that the lookups below do not
alias); each camera sample (3 x 3 per sensor pixel) looks the texture up at its panel
coordinates modulo the cell. The held colours come from the photo at each panel pixel's
centre (LCD, LED wall) or straight from the photo under a beam spot (CRT).

Displays: "ips" RGB or BGR columns of two-domain chevron sub-pixels (each bent in the middle,
its halves a few percent apart in transmission), a black matrix and a TFT notch, behind a
matte diffuser (0.08-0.25 px in the panel) with its sparkle (a fixed random grain of 2-6 %
riding on the sub-pixels, not periodic); "tn" straight stripes with a wider black matrix
and the viewing-angle shift of a TN panel (the gamma and a blue-yellow tint change with
the vertical angle at which each point of the panel is seen; the target has it too); "crt"
a delta shadow mask of round phosphor dots (triad pitch = one panel unit) with the scan
lines of the beam on top (their own pitch, 0.35-0.6 of a triad); "led" an LED wall of small
three-die packages on a black board (fill 6-25 %), modules of 16-64 pixels with their own
calibration gain (in the target). LCDs dim by PWM in a quarter of the shots, so the rolling
shutter leaves soft horizontal bands (in the target too: it is the light that reached the
sensor, not the screen's structure).

Camera: a wide lens, focal length 0.55-0.85 frame widths, whose ray angle maps to the image
radius as a blend of rectilinear and equisolid projection (residual distortion after the
ISP's correction), turned to the panel by a yaw and tilt (up to 15 degrees; 3 for wide bands)
and a roll (0-15, most within 2), scaled so that the pitch at the centre is the drawn one
(0.5-2 camera px a panel unit: 30 % within 2 % of 1, 25 % beating at 4-8 px, 15 % near 2 or
0.5, the rest anywhere); with the 2x zoom (20 %) the sensor sees half that pitch and the
ISP upscales. Optics in camera samples: the diffraction pattern of a round aperture (an Airy
disk per colour, first zero 0.35-0.8 sensor px at green, scaled by the wavelength) plus a
wide veiling halo (1-4 % of the light), then the pixel's response over its area (a microlens
weighing the centre: 3 x 3 samples weighted [a, 1, a] per axis, a 0-0.5). Sensor: RYYB (yellow = red +
green, 50 %) or RGGB with filter crosstalk, Poisson-Gaussian noise (full wells of 500-1 500
electrons at night, 3 000-12 000 by day), 12-bit raw; demosaic by colour differences against
the dense channel (written here), colour matrix. HDR (40 %): a long and a short exposure
(ratio 3-6), the long one clipped, merged; local tone mapping (the base's log luminance
compressed by 0.55-0.85, the base taken from the target so both get the same gain) and a
tone curve (sRGB with an S or a filmic curve); noise reduction by shrinking the detail of a
Laplacian pyramid (strong at night) and a chroma smoothing; unsharp masking of luma; for the
zoom a bicubic 2x upscale; JPEG through PIL at 4:2:0 (quality 60-92) after a chroma pre-filter.

Target: the display's held colours, without its cell structure, sparkle or scan lines,
through the same geometry, lens, pixels, tone mapping and zoom; no noise, sensor or NR.
Strength s blends the structure towards its mean (faint moire keeps the target); s = 0 takes
the input itself as the target.

info: pitch (final camera px a panel unit), beat (period in final camera px of the widest
aliased band among the cell's strongest harmonics at the frame's centre; inf when none
aliases), layout (display kind), strength.
"""

import io
import math

import cv2
import numpy as np
from PIL import Image
from scipy.special import j1

KINDS = ("ips", "tn", "crt", "led")
T = 32  # texture samples per panel unit
S = 3  # camera samples per sensor pixel (each axis)


def _to_lin(u8):
    c = u8.astype(np.float32) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4).astype(np.float32)


def _srgb(lin):
    c = np.clip(lin, 0, 1)
    return np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.power(c, 1 / 2.4) - 0.055).astype(np.float32)


# --- the display's period cell --------------------------------------------------------------
def _grid(cw, ch):
    y, x = np.mgrid[0:int(round(ch * T)), 0:int(round(cw * T))].astype(np.float32)
    return (x + 0.5) / T, (y + 0.5) / T


def _cell(kind, rng):
    """(cell planes 3 x h x w in [0, 1], cell width, cell height in panel units, extras)."""
    if kind in ("ips", "tn"):
        x, y = _grid(1.0, 1.0)
        bx = rng.uniform(0.03, 0.08) if kind == "ips" else rng.uniform(0.06, 0.12)
        by = rng.uniform(0.06, 0.14) if kind == "ips" else rng.uniform(0.12, 0.22)
        slope = rng.uniform(0.08, 0.18) if kind == "ips" else 0.0
        order = (0, 1, 2) if rng.random() < 0.7 else (2, 1, 0)
        cells = np.zeros((3,) + x.shape, np.float32)
        shift = slope * np.abs(y - 0.5)  # the chevron: each half leans its own way
        for k, c in enumerate(order):
            lo, hi = k / 3 + bx / 2, (k + 1) / 3 - bx / 2
            lit = (x - shift >= lo) & (x - shift < hi) & (y >= by / 2) & (y < 1 - by / 2)
            lit &= ~((x - shift < lo + 0.09) & (y > 1 - by / 2 - 0.12))  # the TFT notch
            gain = np.where(y < 0.5, 1.0, 1.0 - rng.uniform(0.0, 0.06)) if kind == "ips" else 1.0
            cells[c] = lit * gain
        return cells, 1.0, 1.0
    if kind == "crt":
        a = 1.0 / 3
        ch = math.sqrt(3) * a
        x, y = _grid(1.0, ch)
        rad = rng.uniform(0.36, 0.48) * a
        soft = rng.uniform(0.03, 0.08) * a
        dots = {0: [(0, 0), (1.5 * a, ch / 2)], 1: [(a, 0), (2.5 * a, ch / 2)], 2: [(2 * a, 0), (0.5 * a, ch / 2)]}
        cells = np.zeros((3,) + x.shape, np.float32)
        for c, pts in dots.items():
            for px, py in pts:
                for ox in (-1.0, 0.0, 1.0):
                    for oy in (-ch, 0.0, ch):
                        d = np.hypot(x - px - ox, y - py - oy)
                        cells[c] = np.maximum(cells[c], np.clip((rad - d) / soft + 0.5, 0, 1))
        return cells, 1.0, ch
    x, y = _grid(1.0, 1.0)  # led: a package of three dies on a black board
    size = rng.uniform(0.25, 0.5)
    die = size * rng.uniform(0.28, 0.36)
    cx, cy = rng.uniform(0.4, 0.6), rng.uniform(0.4, 0.6)
    cells = np.zeros((3,) + x.shape, np.float32)
    vertical = rng.random() < 0.5
    for k in range(3):
        off = (k - 1) * size / 3
        dx, dy = (cx, cy + off) if vertical else (cx + off, cy)
        cells[k] = (np.abs(x - dx) < die / 2) & (np.abs(y - dy) < die / 2)
    return cells, 1.0, 1.0


def _blur_cell(cells, sigma):
    """Periodic Gaussian blur of the cell planes (sigma in panel units)."""
    h, w = cells.shape[1:]
    fy = np.fft.fftfreq(h) * T
    fx = np.fft.fftfreq(w) * T
    g = np.exp(-2 * math.pi ** 2 * sigma ** 2 * (fy[:, None] ** 2 + fx[None, :] ** 2))
    return np.real(np.fft.ifft2(np.fft.fft2(cells) * g)).astype(np.float32)


def _harmonics(cells, cw, ch):
    """Frequencies (cycles a panel unit) of the cell's strongest non-DC harmonics."""
    spec = np.abs(np.fft.fft2(cells)).mean(axis=0)
    h, w = spec.shape
    cand = [(m, n) for m in range(-2, 3) for n in range(-2, 3) if (m, n) != (0, 0)]
    mags = np.array([spec[n % h, m % w] for m, n in cand])
    keep = mags > 0.25 * mags.max()
    return [(m / cw, n / ch) for (m, n), k in zip(cand, keep) if k]


# --- geometry -----------------------------------------------------------------------------
def _draw_pitch(rng):
    r = rng.random()
    if r < 0.30:
        return 1.0 / (1.0 + rng.choice([-1, 1]) * rng.uniform(0.002, 0.02))
    if r < 0.55:
        return 1.0 / (1.0 + rng.choice([-1, 1]) / rng.uniform(4.0, 8.0))
    if r < 0.70:
        return rng.choice([0.5, 2.0]) * (1 + rng.uniform(-0.03, 0.03))
    return float(np.exp(rng.uniform(math.log(0.5), math.log(2.0))))


def _rotation(yaw, tilt):
    cy, sy, ct, st = math.cos(yaw), math.sin(yaw), math.cos(tilt), math.sin(tilt)
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rx = np.array([[1, 0, 0], [0, ct, -st], [0, st, ct]])
    return rx @ ry


def _rays(h, w, focal, blend):
    """Unit ray directions of the camera samples (S x S per pixel) of an h x w sensor."""
    u = (np.arange(w * S, dtype=np.float64) + 0.5) / S - w / 2
    v = (np.arange(h * S, dtype=np.float64) + 0.5) / S - h / 2
    x, y = np.meshgrid(u, v)
    r = np.hypot(x, y) / focal
    th = np.linspace(0, 1.3, 2048)
    rd = (1 - blend) * np.tan(th) + blend * 2 * np.sin(th / 2)
    theta = np.interp(r, rd, th)
    phi = np.arctan2(y, x)
    return np.stack([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)], -1)


def _panel_coords(rays, rot, roll, scale):
    d = rays @ rot.T
    px, py = d[..., 0] / d[..., 2], d[..., 1] / d[..., 2]
    c, s = math.cos(roll), math.sin(roll)
    return (c * px - s * py) * scale, (s * px + c * py) * scale, d[..., 2]


# --- camera -------------------------------------------------------------------------------
def _airy(first_zero):
    """Airy pattern on the camera-sample grid, first zero at `first_zero` sensor pixels."""
    rad = int(math.ceil(2.2 * first_zero * S))
    y, x = np.mgrid[-rad:rad + 1, -rad:rad + 1] / S
    q = 3.8317 * np.hypot(x, y) / first_zero
    k = np.where(q < 1e-6, 1.0, (2 * j1(np.maximum(q, 1e-6)) / np.maximum(q, 1e-6)) ** 2)
    return (k / k.sum()).astype(np.float32)


def _optics(light, p):
    """Per colour: Airy disk, the pixel's response over its area (the microlens weighs the
    centre: the S x S samples weighted by [a, 1, a] per axis), veiling halo."""
    h, w = light.shape[0] // S, light.shape[1] // S
    out = np.empty((h, w, 3), np.float32)
    wt = np.array([p["edge"], 1.0, p["edge"]], np.float32)
    wt = np.outer(wt, wt) / wt.sum() ** 2
    for c, lam in enumerate((1.15, 1.0, 0.85)):
        pl = cv2.filter2D(light[..., c], -1, _airy(p["airy"] * lam), borderType=cv2.BORDER_REFLECT)
        pl = np.einsum("iajb,ab->ij", pl.reshape(h, S, w, S), wt)
        out[..., c] = (1 - p["halo"]) * pl + p["halo"] * cv2.GaussianBlur(pl, (0, 0), p["halo_px"])
    return out


def _cfa(h, w, ryyb, phase):
    """Channel index per site: 0 red, 1 green or yellow, 2 blue."""
    yy, xx = np.mgrid[0:h, 0:w]
    yy, xx = (yy + phase[0]) % 2, (xx + phase[1]) % 2
    cfa = np.ones((h, w), np.int8)
    cfa[(yy == 0) & (xx == 0)] = 0
    cfa[(yy == 1) & (xx == 1)] = 2
    return cfa


def _interp(raw, mask):
    """Bilinear interpolation of the sites in `mask` (normalised 3 x 3 tent)."""
    k = np.array([[0.25, 0.5, 0.25], [0.5, 1.0, 0.5], [0.25, 0.5, 0.25]], np.float32)
    num = cv2.filter2D(raw * mask, -1, k, borderType=cv2.BORDER_REFLECT)
    den = cv2.filter2D(mask.astype(np.float32), -1, k, borderType=cv2.BORDER_REFLECT)
    return num / np.maximum(den, 1e-6)


def _demosaic(raw, cfa):
    """The dense channel (green or yellow) bilinearly, red and blue as differences from it."""
    dense = np.where(cfa == 1, raw, _interp(raw, (cfa == 1).astype(np.float32)))
    out = [None, dense, None]
    for c in (0, 2):
        m = (cfa == c).astype(np.float32)
        diff = _interp((raw - dense) * m, m)
        out[c] = dense + diff
    return np.stack(out, -1)


def _expose(lin, rng, p, gain):
    """One raw frame of the sensor (electrons / full well, clipped at 1)."""
    h, w = lin.shape[:2]
    cfa = p["cfa"]
    if p["ryyb"]:
        chan = np.stack([lin[..., 0], lin[..., 0] * 0.9 + lin[..., 1], lin[..., 2]], -1)
    else:
        chan = lin
    x = np.take_along_axis(chan @ p["xtalk"].T, cfa[..., None].astype(np.int64), axis=2)[..., 0] * gain
    e = rng.poisson(np.clip(x, 0, None) * p["well"]).astype(np.float32) + rng.normal(0, p["read"], x.shape)
    return np.clip(np.round(e / p["well"] * 4095) / 4095, 0, 1).astype(np.float32)


def _develop(raw, p):
    rgb = _demosaic(raw, p["cfa"]) @ np.linalg.inv(p["xtalk"]).T
    if p["ryyb"]:
        rgb[..., 1] = rgb[..., 1] - 0.9 * rgb[..., 0]
    return rgb


def _tone(lin, p):
    """Global tone curve after the local tone mapping gain: a filmic shoulder in linear light
    (then sRGB), or sRGB with an S-curve."""
    if p["filmic"]:
        k = 1.5 + 8 * p["s"]
        return np.clip(_srgb(lin * (1 + k) / (np.maximum(lin, 0) + k)), 0, 1)
    c = _srgb(lin)
    return np.clip(c + 1.5 * p["s"] * c * (1 - c) * (2 * c - 1), 0, 1)


def _lap_shrink(y, thr, levels=4):
    """Soft-threshold the detail bands of a Laplacian pyramid of y (thr per level)."""
    g = [y]
    for _ in range(levels):
        g.append(cv2.pyrDown(g[-1]))
    out = g[-1]
    for k in range(levels - 1, -1, -1):
        up = cv2.pyrUp(out, dstsize=(g[k].shape[1], g[k].shape[0]))
        d = g[k] - cv2.pyrUp(g[k + 1], dstsize=(g[k].shape[1], g[k].shape[0]))
        t = thr * (0.5 ** k if k else 1.0)
        out = up + np.sign(d) * np.maximum(np.abs(d) - t, 0)
    return out


def _isp(c, rng, p):
    """Noise reduction, sharpening, (zoom) and JPEG of a tone-mapped frame in [0, 1]."""
    ycc = cv2.cvtColor(np.clip(c, 0, 1).astype(np.float32), cv2.COLOR_RGB2YCrCb)
    ycc[..., 0] = _lap_shrink(ycc[..., 0], p["nr"])
    for k in (1, 2):
        ycc[..., k] = cv2.GaussianBlur(ycc[..., k], (0, 0), p["chroma_nr"])
    base = cv2.GaussianBlur(ycc[..., 0], (0, 0), p["usm_sigma"])
    ycc[..., 0] += p["usm"] * (ycc[..., 0] - base)
    c = cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB)
    return _finish(c, p, sharpen=True)


def _finish(c, p, sharpen):
    """The 2x zoom's upscale (its own light sharpening for the input) and the JPEG (input)."""
    if p["zoom"]:
        c = cv2.resize(c, (c.shape[1] * 2, c.shape[0] * 2), interpolation=cv2.INTER_CUBIC)
        if sharpen:
            c = c + 0.3 * (c - cv2.GaussianBlur(c, (0, 0), 1.2))
    u8 = np.clip(np.rint(c * 255), 0, 255).astype(np.uint8)
    if not sharpen:
        return u8
    ycc = cv2.cvtColor(u8, cv2.COLOR_RGB2YCrCb)
    for k in (1, 2):  # the encoder's chroma pre-filter before its 4:2:0
        taps = p["chroma_taps"] / p["chroma_taps"].sum()
        ycc[..., k] = cv2.sepFilter2D(ycc[..., k], -1, taps, taps,
                                      borderType=cv2.BORDER_REFLECT)
    u8 = cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB)
    buf = io.BytesIO()
    Image.fromarray(u8).save(buf, format="JPEG", quality=p["jpeg"], subsampling=2)
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB")).copy()


def _params(rng, kind, zoom):
    night = rng.random() < 0.3
    ryyb = rng.random() < 0.5
    xt = rng.uniform(0.02, 0.08)
    xtalk = np.array([[1 - 2 * xt, xt, xt], [xt, 1 - 2 * xt, xt], [xt, xt, 1 - 2 * xt]]) @ np.diag(
        [rng.uniform(0.9, 1.1), 1.0, rng.uniform(0.9, 1.1)])
    return dict(
        kind=kind, zoom=zoom, night=night, ryyb=ryyb, xtalk=xtalk.astype(np.float32),
        well=rng.uniform(500, 1500) if night else rng.uniform(3000, 12000), read=rng.uniform(1.5, 5.0),
        airy=rng.uniform(0.3, 0.7), edge=rng.uniform(0.0, 0.4), halo=rng.uniform(0.01, 0.04), halo_px=rng.uniform(6, 16),
        defocus=rng.uniform(0.0, 0.15), diffuser=rng.uniform(0.08, 0.25) if kind == "ips" else 0.0,
        sparkle=rng.uniform(0.02, 0.06) if kind == "ips" else 0.0,
        hdr=rng.random() < 0.4, ratio=rng.uniform(3, 6), compress=rng.uniform(0.55, 0.85),
        filmic=rng.random() < 0.4, s=rng.uniform(0.1, 0.4),
        nr=rng.uniform(0.02, 0.05) if night else rng.uniform(0.0, 0.012),
        chroma_nr=rng.uniform(1.5, 3.0) if night else rng.uniform(0.3, 1.2),
        usm=rng.uniform(0.2, 0.9), usm_sigma=rng.uniform(0.8, 1.6), jpeg=int(rng.integers(60, 93)),
        chroma_taps=np.array([1, 3, 3, 1] if rng.random() < 0.5 else [1, 2, 1], np.float32),
        pwm=kind in ("ips", "tn") and rng.random() < 0.25, flare=rng.uniform(0.002, 0.02))


def _pwm_rows(n, rng):
    """Row gain of a rolling shutter under a PWM backlight: the lit share within each row's
    exposure window (a square wave of its period and duty, averaged over the window)."""
    period = rng.uniform(12, 120)
    duty = rng.uniform(0.6, 0.95)
    expo = period * rng.uniform(1.3, 6.0)
    t = np.arange(n * 8) / 8.0 + rng.uniform(0, period)
    lit = ((t % period) < duty * period).astype(np.float64)
    cs = np.concatenate([[0], np.cumsum(lit)]) / 8.0
    win = int(expo * 8)
    rows = np.arange(n) * 8
    vals = (cs[np.minimum(rows + win, len(cs) - 1)] - cs[rows]) / (np.minimum(rows + win, len(cs) - 1) - rows) * 8
    return (vals / max(vals.mean(), 1e-6)).astype(np.float32)


def take(photo_rgb, rng, strength=None, pitch=None, roll_deg=None):
    H, W = photo_rgb.shape[:2]
    kind = KINDS[int(rng.integers(len(KINDS)))]
    if strength is None:
        r = rng.random()
        strength = 0.0 if r < 0.1 else (rng.uniform(0.1, 0.5) if r < 0.3 else 1.0)
    pitch = _draw_pitch(rng) if pitch is None else pitch
    zoom = rng.random() < 0.2 and H % 2 == 0 and W % 2 == 0
    h, w = (H // 2, W // 2) if zoom else (H, W)
    p_s = pitch / 2 if zoom else pitch  # sensor pixels a panel unit
    p = _params(rng, kind, zoom)
    p["cfa"] = _cfa(h, w, p["ryyb"], (int(rng.integers(2)), int(rng.integers(2))))
    wide = abs(1 - pitch) < 0.05
    lim = math.radians(3 if wide else 15)
    rot = _rotation(rng.uniform(-lim, lim), rng.uniform(-lim, lim))
    if roll_deg is None:
        roll_deg = rng.uniform(-2, 2) if rng.random() < 0.7 else rng.uniform(-15, 15)
    roll = math.radians(roll_deg)
    focal = rng.uniform(0.55, 0.85) * w
    rays = _rays(h, w, focal, rng.uniform(0.0, 0.3))
    # Scale: panel units per projected unit, so the sampled pitch at the centre is p_s.
    c0 = _panel_coords(_rays_at(np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]]), focal, rays), rot, roll, 1.0)
    jac = np.array([[c0[0][1] - c0[0][0], c0[0][2] - c0[0][0]], [c0[1][1] - c0[1][0], c0[1][2] - c0[1][0]]])
    scale = 1.0 / (p_s * math.sqrt(abs(np.linalg.det(jac))))
    px, py, _ = _panel_coords(rays, rot, roll, scale)
    px += rng.uniform(0, 1)
    py += rng.uniform(0, 1)
    jac_final = jac * scale / (2 if zoom else 1)  # panel units per final camera px

    cells, cw, ch = _cell(kind, rng)
    harm = _harmonics(cells, cw, ch)
    aa = 0.35 / (S * p_s)  # a third of a camera sample, in panel units
    sigma = math.sqrt(p["diffuser"] ** 2 + (p["defocus"] / p_s) ** 2 + aa ** 2)
    tex = _blur_cell(cells, sigma)
    mean = cells.reshape(3, -1).mean(axis=1)
    mx = (np.mod(px, cw) * T - 0.5).astype(np.float32)
    my = (np.mod(py, ch) * T - 0.5).astype(np.float32)
    mask = np.stack([cv2.remap(tex[c], mx, my, cv2.INTER_LINEAR, borderMode=cv2.BORDER_WRAP) for c in range(3)], -1)
    mask = mask / mean  # the mean light of each colour is the held colour's
    if kind == "crt":
        lines = rng.uniform(0.35, 0.6)
        depth = rng.uniform(0.15, 0.5) * math.exp(-2 * math.pi ** 2 * (sigma / lines) ** 2)
        mask *= (1 - depth * np.cos(2 * math.pi * py / lines + rng.uniform(0, 6.3)))[..., None]
    if p["sparkle"]:
        grain = cv2.GaussianBlur(rng.normal(0, 1, (512, 512)).astype(np.float32), (0, 0), 1.2)
        grain = grain / grain.std() * p["sparkle"]
        g = cv2.remap(grain, (np.mod(px * 3, 512)).astype(np.float32), (np.mod(py * 3, 512)).astype(np.float32),
                      cv2.INTER_LINEAR, borderMode=cv2.BORDER_WRAP)
        mask *= (1 + g)[..., None]
    mask = 1 + strength * (mask - 1)

    # Held colours: the photo at each panel pixel's centre (the CRT: under its beam spot).
    lin = _to_lin(photo_rgb)
    if kind == "crt":
        lin = cv2.GaussianBlur(lin, (0, 0), 0.5)
        qx, qy = px, py
    else:
        qx, qy = np.floor(px) + 0.5, np.floor(py) + 0.5
    c, s = math.cos(-roll), math.sin(-roll)
    ox, oy = px.mean(), py.mean()
    ux, uy = qx - ox, qy - oy
    fx = (c * ux - s * uy) * p_s * W / w + (W - 1) / 2
    fy = (s * ux + c * uy) * p_s * H / h + (H - 1) / 2
    held = cv2.remap(lin, fx.astype(np.float32), fy.astype(np.float32), cv2.INTER_LINEAR,
                     borderMode=cv2.BORDER_REFLECT)
    if kind == "tn":  # the viewing angle: vertical component of each point's angle off the normal
        ang = np.arctan(py / scale) * rng.uniform(0.6, 1.2) + math.radians(rng.uniform(-10, 10))
        gam = np.clip(1 + 1.4 * ang, 0.6, 1.8)[..., None]
        held = np.power(np.clip(held, 1e-6, 1), gam) * (1 + np.stack([-0.05 * ang, 0 * ang, 0.25 * ang], -1))
    if kind == "led":
        mod = int(rng.integers(16, 65))
        gains = rng.normal(1, 0.02, (4096 // mod + 2, 4096 // mod + 2)).astype(np.float32)
        gi = (np.floor(px / mod).astype(np.int64) % gains.shape[1])
        gj = (np.floor(py / mod).astype(np.int64) % gains.shape[0])
        held = held * gains[gj, gi][..., None]
    held = held + p["flare"]
    if p["pwm"]:
        rows = np.repeat(_pwm_rows(h, rng), S)
        amp = rng.uniform(0.02, 0.08)
        held = held * (1 + amp * (rows - 1) / max(np.abs(rows - 1).max(), 1e-6))[:, None, None]
    exposure = rng.uniform(0.55, 0.9)
    tgt_lin = _optics(held * exposure, p)
    inp_lin = _optics(held * mask * exposure, p)

    # Sensor, HDR merge, local tone mapping (gain from the target's base, so both share it).
    if p["hdr"]:
        long_ = _develop(_expose(inp_lin, rng, p, p["ratio"] * 0.6), p) / (p["ratio"] * 0.6)
        short = _develop(_expose(inp_lin, rng, p, 0.6), p) / 0.6
        wl = np.clip((0.9 / (p["ratio"] * 0.6) - inp_lin.max(axis=2, keepdims=True)) * 20, 0, 1)
        sens = wl * long_ + (1 - wl) * short
    else:
        sens = _develop(_expose(inp_lin, rng, p, 1.0), p)
    ylum = np.maximum(tgt_lin @ np.array([0.2126, 0.7152, 0.0722], np.float32), 1e-4)
    base = cv2.GaussianBlur(np.log(ylum), (0, 0), 0.05 * w)
    comp = p["compress"] if p["hdr"] else 1.0
    gain = np.exp((comp - 1) * (base - base.mean()))[..., None]
    inp = _isp(_tone(sens * gain, p), rng, p)
    tgt = _finish(_tone(tgt_lin * gain, p), p, sharpen=False)
    if strength == 0:
        tgt = inp
    info = dict(pitch=float(pitch), beat=_beat(harm, jac_final), layout=kind, strength=float(strength),
                zoom=bool(zoom), night=bool(p["night"]), hdr=bool(p["hdr"]))
    return inp, tgt, info


def _rays_at(pts, focal, rays):
    """Ray directions at sensor points relative to the centre (pixels), as _rays maps them
    (near the centre the projection blend is negligible)."""
    x, y = pts[:, 0], pts[:, 1]
    n = np.sqrt(x * x + y * y + focal * focal)
    return np.stack([x / n, y / n, focal / n], -1)


def _beat(harm, jac):
    """Widest aliased band (final camera px) among the harmonics, at the centre."""
    best = math.inf
    widest = 0.0
    for f in harm:
        fc = jac.T @ np.array(f)  # cycles a camera pixel
        if np.abs(fc).max() <= 0.5:
            continue
        g = fc - np.round(fc)
        n = float(np.hypot(*g))
        per = 1.0 / n if n > 1e-9 else 1e4
        widest = max(widest, per)
    return widest if widest > 0 else best
