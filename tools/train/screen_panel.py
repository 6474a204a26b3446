"""Screen moire, generator "panel": a photograph shown on a sub-pixel panel, rendered at
several times the camera resolution, seen through a lens and captured by a Bayer sensor.

    capture(photo_rgb, rng, strength=None) -> (input uint8 HxWx3, target uint8 HxWx3, info)

The panel is drawn as a binary emission mask (RGB or BGR stripes, PenTile RGBG, diamond; a
black matrix of random fill; rows or columns by the rotation) in the camera's supersampled
coordinates, through a radial distortion, a rotation of 0 to 15 degrees and a perspective
that lets the pitch drift across the frame. The photo times the mask goes through the lens
(disk defocus, a Gaussian blur per colour: chromatic blur, lateral colour as a scale per
colour), is integrated over the camera pixels, mosaicked by a Bayer filter, given shot and
read noise, demosaicked by OpenCV, denoised, sharpened and JPEG-compressed. The target is
the photo through the same lens and pixels without the mask; faint moire keeps that target,
absent moire (no panel) takes the input itself as the target.

info: pitch (camera pixels per panel pixel), beat (period in camera pixels of the widest
band of the panel's fundamental, inf when it does not alias), layout, strength.
"""

import math

import cv2
import numpy as np

LAYOUTS = ("rgb", "bgr", "pentile", "diamond")

# OpenCV's Bayer conversion codes by the mosaic's top-left 2x2 (tested against flat colours).
_BAYER = {"RGGB": cv2.COLOR_BayerBG2RGB, "BGGR": cv2.COLOR_BayerRG2RGB,
          "GRBG": cv2.COLOR_BayerGB2RGB, "GBRG": cv2.COLOR_BayerGR2RGB}
_BAYER_CH = {"RGGB": ((0, 1), (1, 2)), "BGGR": ((2, 1), (1, 0)),
             "GRBG": ((1, 0), (2, 1)), "GBRG": ((1, 2), (0, 1))}


def draw_pitch(rng):
    """Camera pixels per panel pixel: near 1 (wide bands), fine beats of 4-12 px, or any."""
    r = rng.random()
    sign = 1.0 if rng.random() < 0.5 else -1.0
    if r < 0.35:
        return 1.0 + sign * rng.uniform(0.004, 0.05)
    if r < 0.7:
        beat = rng.uniform(4.0, 12.0)
        f = 1.0 + sign / beat  # panel frequency (cycles per camera pixel) that beats at `beat`
        return 1.0 / f
    return float(np.exp(rng.uniform(np.log(0.5), np.log(2.0))))


def beat_period(jac):
    """Period of the widest band of the two panel fundamentals, from the 2x2 Jacobian of
    the panel coordinates (u, v) by camera (x, y): each row is a frequency vector."""
    periods = []
    for f in jac:
        a = np.asarray(f, np.float64)
        alias = a - np.round(a)
        n = float(np.hypot(*alias))
        periods.append(math.inf if n < 1e-6 else 1.0 / n)
    return max(periods)


def _frac(t):
    return t - np.floor(t)


def emission(u, v, layout, fill, size, colour):
    """Emission mask of one colour (0 R, 1 G, 2 B) at panel coordinates (u, v), of mean 1
    over the panel. fill: the black matrix leaves this fraction of a row lit; size:
    sub-pixel size within its slot (0..1)."""
    fu, fv = _frac(u), _frac(v)
    lit_row = np.abs(fv - 0.5) < fill / 2
    if layout in ("rgb", "bgr"):
        k = colour if layout == "rgb" else 2 - colour
        wd = size / 3.0
        return ((np.abs(fu - (k + 0.5) / 3.0) < wd / 2) & lit_row) / np.float32(wd * fill)
    if layout == "pentile":
        # Every pixel: a green in its right half; its left half red or blue by a checkerboard.
        wd = 0.5 * size
        if colour == 1:
            return ((np.abs(fu - 0.75) < wd * 0.35) & lit_row) / np.float32(wd * 0.7 * fill)
        checker = (np.floor(u) + np.floor(v)) % 2 == (0 if colour == 0 else 1)
        return ((np.abs(fu - 0.25) < wd / 2) & lit_row & checker) / np.float32(wd * fill / 2)
    # diamond: green dots at the pixel centres, red and blue diamonds at the corners
    if colour == 1:
        rg = 0.22 * size
        du, dv = fu - 0.5, fv - 0.5
        return (du * du + dv * dv < rg * rg) / np.float32(math.pi * rg * rg)
    rd = 0.45 * size * fill
    i, j = np.round(u), np.round(v)
    diamond = np.abs(u - i) + np.abs(v - j) < rd
    return (diamond & ((i + j) % 2 == (0 if colour == 0 else 1))) / np.float32(rd * rd)


def _disk(radius):
    r = max(radius, 0.5)
    n = int(math.ceil(r))
    yy, xx = np.mgrid[-n:n + 1, -n:n + 1]
    k = np.clip(r + 0.5 - np.hypot(xx, yy), 0.0, 1.0).astype(np.float32)
    return k / k.sum()


def _jpeg(img, quality):
    ok, buf = cv2.imencode(".jpg", img[:, :, ::-1], [cv2.IMWRITE_JPEG_QUALITY, int(quality)])
    return cv2.imdecode(buf, cv2.IMREAD_COLOR)[:, :, ::-1]


def _optics(planes, s, defocus, sigma):
    """Lens and pixels: disk defocus and a per-colour Gaussian at supersampling s, then the
    pixel area (an s x s box)."""
    out = []
    disk = _disk(defocus * s) if defocus * s > 0.6 else None
    for c, p in enumerate(planes):
        if disk is not None:
            p = cv2.filter2D(p, -1, disk, borderType=cv2.BORDER_REFLECT)
        if sigma[c] * s > 0.3:
            p = cv2.GaussianBlur(p, (0, 0), sigma[c] * s, borderType=cv2.BORDER_REFLECT)
        h, w = p.shape[0] // s, p.shape[1] // s
        out.append(cv2.resize(p, (w, h), interpolation=cv2.INTER_AREA))
    return np.stack(out, -1)


def isp(rgb, rng):
    """Bayer sampling with noise, demosaic, denoise, sharpen, JPEG: float RGB -> uint8."""
    h, w = rgb.shape[:2]
    pattern = ("RGGB", "BGGR", "GRBG", "GBRG")[int(rng.integers(4))]
    raw = np.empty((h, w), np.float32)
    ch = _BAYER_CH[pattern]
    for dy in range(2):
        for dx in range(2):
            raw[dy::2, dx::2] = rgb[dy::2, dx::2, ch[dy][dx]]
    gain, read = rng.uniform(0.0, 0.25), rng.uniform(0.3, 2.0)
    raw += rng.standard_normal(raw.shape).astype(np.float32) * np.sqrt(gain * np.clip(raw, 0, None) + read * read)
    raw8 = np.clip(np.round(raw), 0, 255).astype(np.uint8)
    code = _BAYER[pattern]
    kind = rng.random()
    if kind < 0.4:
        code += cv2.COLOR_BayerBG2RGB_EA - cv2.COLOR_BayerBG2RGB
    elif kind < 0.6:
        code += cv2.COLOR_BayerBG2RGB_VNG - cv2.COLOR_BayerBG2RGB
    out = cv2.cvtColor(raw8, code)
    d = rng.random()
    if d < 0.35:
        out = cv2.GaussianBlur(out, (0, 0), rng.uniform(0.4, 0.9))
    elif d < 0.6:
        out = cv2.bilateralFilter(out, 5, rng.uniform(10, 30), rng.uniform(1, 3))
    amount = rng.uniform(0.0, 0.8)
    if amount > 0.05:
        f = out.astype(np.float32)
        f += amount * (f - cv2.GaussianBlur(f, (0, 0), rng.uniform(0.8, 1.6)))
        out = np.clip(np.round(f), 0, 255).astype(np.uint8)
    if rng.random() < 0.85:
        out = _jpeg(out, rng.uniform(60, 97))
    return np.ascontiguousarray(out)


def capture(photo_rgb, rng, strength=None):
    h, w = photo_rgb.shape[:2]
    r = rng.random()
    if strength is None:
        strength = 1.0 if r < 0.75 else (rng.uniform(0.05, 0.4) if r < 0.9 else 0.0)
    pitch = draw_pitch(rng)
    s = int(min(8, max(4, math.ceil(4.0 / pitch))))
    # Half the panels nearly square to the camera, where a pitch near 1 beats widest.
    tilt = rng.uniform(0.0, 1.5) if rng.random() < 0.5 else rng.uniform(0.0, 15.0)
    theta = math.radians(tilt) * (1 if rng.random() < 0.5 else -1)
    if rng.random() < 0.5:
        theta += math.pi / 2  # column orientation of the panel
    layout = LAYOUTS[int(rng.integers(len(LAYOUTS)))]
    fill, size = rng.uniform(0.55, 0.95), rng.uniform(0.6, 0.95)
    k1 = rng.uniform(-0.06, 0.06)  # radial distortion over the half diagonal
    drift = rng.uniform(-0.06, 0.06, size=2) / max(h, w)  # pitch drift (perspective)
    lateral = (rng.uniform(-0.003, 0.003), 0.0, rng.uniform(-0.003, 0.003))
    defocus = rng.uniform(0.0, 0.6)
    sig_g = rng.uniform(0.05, 0.3)
    sigma = (sig_g + rng.uniform(0, 0.3), sig_g, sig_g + rng.uniform(0, 0.4))

    ys = (np.arange(h * s, dtype=np.float32) + 0.5) / s - h / 2
    xs = (np.arange(w * s, dtype=np.float32) + 0.5) / s - w / 2
    yy, xx = np.meshgrid(ys, xs, indexing="ij")
    half_diag2 = (h * h + w * w) / 4.0
    photo = photo_rgb.astype(np.float32)
    up = cv2.resize(photo, (w * s, h * s), interpolation=cv2.INTER_LINEAR)
    planes = [np.ascontiguousarray(up[:, :, c]) for c in range(3)]
    target = _optics(planes, s, defocus, sigma)
    if strength > 0:
        ph = rng.uniform(0, 2, size=2)
        masked = []
        cos_t, sin_t = math.cos(theta), math.sin(theta)
        for c in range(3):
            sc = 1.0 + lateral[c]
            rad = 1.0 + k1 * (xx * xx + yy * yy) * sc * sc / half_diag2
            xd, yd = xx * sc * rad, yy * sc * rad
            persp = pitch * (1.0 + drift[0] * xd + drift[1] * yd)
            u = (cos_t * xd + sin_t * yd) / persp + ph[0]
            v = (-sin_t * xd + cos_t * yd) / persp + ph[1]
            m = emission(u, v, layout, fill, size, c)
            masked.append(planes[c] * (1.0 + strength * (m - 1.0)))
        seen = _optics(masked, s, defocus, sigma)
    else:
        seen = target.copy()
    inp = isp(seen, rng)
    if strength == 0:
        # No panel: the photo as the camera gives it (or untouched) is left as it is.
        target = inp if rng.random() < 0.7 else photo_rgb.copy()
        inp = target
    tgt = np.clip(np.round(target), 0, 255).astype(np.uint8)
    jac = np.array([[math.cos(theta), math.sin(theta)], [-math.sin(theta), math.cos(theta)]]) / pitch
    info = dict(pitch=pitch, beat=beat_period(jac), layout=layout, strength=float(strength))
    return inp, tgt, info
