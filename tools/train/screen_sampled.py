"""Screen moire, generator "sampled": a camera in 3-D looking at a lit panel, each camera
pixel integrated by random rays through the lens. Written apart from screen_panel.py (other
layouts, optics, sensor and pipeline) so that one can validate a model trained on the other.

    shoot(photo_rgb, rng, strength=None) -> (input uint8 HxWx3, target uint8 HxWx3, info)

Geometry: a pinhole camera at a random yaw and pitch (0 to 20 degrees) and roll (0 to 15
degrees) before a flat panel, i.e. a homography from camera to panel coordinates whose
local pitch (camera pixels per panel pixel, 0.5 to 2, often within 3 % of 1) drifts
across the frame, with a division-model lens distortion. Panel: soft (Gaussian-profile)
sub-pixels of a stripe (RGB or BGR), delta (rows shifted by half a pixel) or RGBG square
layout, in linear light. Each camera pixel averages 16 rays: a grid over the pixel's
light-sensitive area (fill 0.5 to 1), each through its own point of a defocus disk whose
radius differs per colour (axial chromatic blur). The photo is shown on the panel (sRGB to linear and back), so the
target is the photo integrated by the same rays without the panel's structure. Sensor: a
Bayer mosaic with Poisson-Gaussian noise in linear light, bilinear or Malvar-style
demosaic (written here), a median or no denoise, a Laplacian sharpen, JPEG through PIL.
Faint moire keeps the target; absent moire takes the input as the target.
"""

import io
import math

import cv2
import numpy as np
from PIL import Image

LAYOUTS = ("stripe", "stripe_bgr", "delta", "rgbg")
RAYS = 16


def _srgb_to_lin(x):
    x = x / 255.0
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def _lin_to_srgb(x):
    x = np.clip(x, 0.0, 1.0)
    return 255.0 * np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)


def _pitch(rng):
    u = rng.random()
    if u < 0.4:
        return 1.0 + rng.choice([-1, 1]) * rng.uniform(0.003, 0.03)
    if u < 0.7:
        period = rng.uniform(4.0, 9.0)
        return 1.0 / (1.0 + rng.choice([-1, 1]) / period)
    return 0.5 * 4.0 ** rng.random()


def _homography(rng, h, w, pitch, roll_deg=None):
    """Camera pixel (x, y, 1) -> panel (u, v, 1): a plane seen by a rotated pinhole camera."""
    f = max(h, w) * rng.uniform(0.9, 1.6)  # focal length in pixels
    yaw, tilt = (math.radians(rng.uniform(-20, 20)) for _ in range(2))
    roll = math.radians(rng.uniform(-15, 15)) if rng.random() < 0.6 else math.radians(rng.uniform(-1, 1))
    if roll_deg is not None:
        roll = math.radians(roll_deg)
    cy, sy, ct, st, cr, sr = math.cos(yaw), math.sin(yaw), math.cos(tilt), math.sin(tilt), math.cos(roll), math.sin(roll)
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rx = np.array([[1, 0, 0], [0, ct, -st], [0, st, ct]])
    rz = np.array([[cr, -sr, 0], [sr, cr, 0], [0, 0, 1]])
    k = np.array([[f, 0, w / 2], [0, f, h / 2], [0, 0, 1.0]])
    # Ray of a pixel in the world, intersected with the plane z = 1 (the panel).
    m = rz @ rx @ ry @ np.linalg.inv(k)
    m = m / m[2, 2]
    # Scale so that the centre pixel spans `pitch` camera pixels per panel pixel.
    c = np.array([w / 2, h / 2, 1.0])
    d = 1e-3
    p0, px = m @ c, m @ (c + [d, 0, 0])
    step = np.hypot(*(px[:2] / px[2] - p0[:2] / p0[2])) / d
    m[:2] /= step * pitch
    return m


def _jacobian(m, x, y):
    def at(a, b):
        p = m @ np.array([a, b, 1.0])
        return p[:2] / p[2]
    e = 1e-3
    c = at(x, y)
    return np.stack([(at(x + e, y) - c) / e, (at(x, y + e) - c) / e], 1)  # rows: u, v


def beat(jac):
    """Widest band period of the two panel fundamentals (rows of the Jacobian)."""
    best = 0.0
    for row in jac:
        a = row - np.round(row)
        n = float(np.linalg.norm(a))
        best = max(best, math.inf if n < 1e-6 else 1.0 / n)
    return best


def _panel(u, v, layout, spot, row_fill):
    """Soft sub-pixel emission of colour planes at panel coordinates, each of mean about 1."""
    def bump(t, centre, width):
        d = (t - centre + 0.5) % 1.0 - 0.5
        return np.exp(-0.5 * (d / width) ** 2)

    vv = bump(v, 0.5, 0.28 * row_fill)
    out = []
    if layout in ("stripe", "stripe_bgr", "delta"):
        uu = u + (0.5 * (np.floor(v) % 2) if layout == "delta" else 0.0)
        centres = (1 / 6, 0.5, 5 / 6) if layout != "stripe_bgr" else (5 / 6, 0.5, 1 / 6)
        for c in range(3):
            out.append(bump(uu, centres[c], spot / 3) * vv)
    else:  # RGBG: R and B take turns in the left half, G in the right half of every pixel
        odd = (np.floor(u) + np.floor(v)) % 2
        g = bump(u, 0.75, spot / 4) * vv
        rb = bump(u, 0.25, spot / 3) * vv
        out = [rb * (odd == 0), g, rb * (odd == 1)]
    return out


def _panel_means(layout, spot, row_fill):
    t = (np.arange(64) + 0.5) / 32.0
    uu, vv = np.meshgrid(t, t)
    return [float(p.mean()) for p in _panel(uu, vv, layout, spot, row_fill)]


def _demosaic(raw, offs, rng):
    """Bilinear (or with a Malvar-style gradient correction) demosaic of an RGGB-like
    mosaic whose red sits at offs (dy, dx)."""
    h, w = raw.shape
    masks = np.zeros((3, h, w), np.float32)
    ry, rx = offs
    masks[0, ry::2, rx::2] = 1
    masks[2, 1 - ry::2, 1 - rx::2] = 1
    masks[1] = 1 - masks[0] - masks[2]
    k_g = np.array([[0, 1, 0], [1, 4, 1], [0, 1, 0]], np.float32) / 4
    k_rb = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], np.float32) / 4
    out = np.empty((h, w, 3), np.float32)
    for c, k in ((0, k_rb), (1, k_g), (2, k_rb)):
        out[:, :, c] = cv2.filter2D(raw * masks[c], -1, k, borderType=cv2.BORDER_REFLECT_101)
    if rng.random() < 0.5:
        lap = raw - cv2.blur(raw, (3, 3), borderType=cv2.BORDER_REFLECT_101)
        for c in range(3):
            out[:, :, c] += 0.5 * lap * (1 - masks[c])
    return out


def _jpeg_pil(img, quality, subsampling):
    buf = io.BytesIO()
    Image.fromarray(img).save(buf, "JPEG", quality=int(quality), subsampling=subsampling)
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB"))


def shoot(photo_rgb, rng, strength=None, pitch=None, roll_deg=None):
    """pitch and roll_deg (the panel's rotation) fix those draws, for measures by band period."""
    h, w = photo_rgb.shape[:2]
    if strength is None:
        t = rng.random()
        strength = 1.0 if t < 0.75 else (rng.uniform(0.05, 0.4) if t < 0.9 else 0.0)
    drawn = _pitch(rng)
    pitch = drawn if pitch is None else pitch
    m = _homography(rng, h, w, pitch, roll_deg)
    layout = LAYOUTS[int(rng.integers(len(LAYOUTS)))]
    spot, row_fill = rng.uniform(0.35, 0.8), rng.uniform(0.5, 1.0)
    means = _panel_means(layout, spot, row_fill)
    lam = rng.uniform(-0.05, 0.05) / ((h * h + w * w) / 4)  # division-model distortion
    fill = rng.uniform(0.5, 1.0)
    defocus = rng.uniform(0.0, 0.7)
    axial = np.array([rng.uniform(0, 0.35), 0.0, rng.uniform(0, 0.45)]) + rng.uniform(0.0, 0.25)
    lin = _srgb_to_lin(photo_rgb.astype(np.float32)).astype(np.float32)

    ys, xs = np.mgrid[:h, :w].astype(np.float32)
    seen = np.zeros((h, w, 3), np.float32)
    clean = np.zeros((h, w, 3), np.float32)
    # Rays: a stratified grid over the pixel's sensitive area, each through its own point
    # of the aperture (a golden-angle disk), the same for every pixel: the integration is
    # exact enough to alias as a lens does, without Monte-Carlo noise.
    side = int(round(math.sqrt(RAYS)))
    for k in range(side * side):
        jx = ((k % side) + 0.5) / side - 0.5
        jy = ((k // side) + 0.5) / side - 0.5
        r_k, a_k = math.sqrt((k + 0.5) / (side * side)), k * 2.399963
        for c in range(3):
            blur = defocus + axial[c]
            x = xs + 0.5 + jx * fill + blur * r_k * math.cos(a_k)
            y = ys + 0.5 + jy * fill + blur * r_k * math.sin(a_k)
            # The photo as the camera sees it (its own coordinates), sampled at the ray.
            val = cv2.remap(lin[:, :, c], x - 0.5, y - 0.5, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
            clean[:, :, c] += val
            if strength > 0:
                xc, yc = x - w / 2, y - h / 2
                d = 1.0 / (1.0 + lam * (xc * xc + yc * yc))
                xu, yu = w / 2 + xc * d, h / 2 + yc * d
                den = m[2, 0] * xu + m[2, 1] * yu + m[2, 2]
                u = (m[0, 0] * xu + m[0, 1] * yu + m[0, 2]) / den
                v = (m[1, 0] * xu + m[1, 1] * yu + m[1, 2]) / den
                e = _panel(u, v, layout, spot, row_fill)[c] / means[c]
                seen[:, :, c] += val * (1.0 + strength * (e - 1.0))
    n_rays = side * side
    clean /= n_rays
    seen = seen / n_rays if strength > 0 else clean.copy()

    # Sensor in linear light: exposure so that the photo's white maps near full scale.
    full = rng.uniform(180.0, 1200.0)  # electrons at white: shot noise
    offs = (int(rng.integers(2)), int(rng.integers(2)))
    raw = np.zeros((h, w), np.float32)
    ry, rx = offs
    raw[ry::2, rx::2] = seen[ry::2, rx::2, 0]
    raw[1 - ry::2, 1 - rx::2] = seen[1 - ry::2, 1 - rx::2, 2]
    raw[ry::2, 1 - rx::2] = seen[ry::2, 1 - rx::2, 1]
    raw[1 - ry::2, rx::2] = seen[1 - ry::2, rx::2, 1]
    raw = rng.poisson(np.clip(raw, 0, None) * full).astype(np.float32) / full
    raw += rng.standard_normal(raw.shape).astype(np.float32) * rng.uniform(0.001, 0.006)
    rgb = _lin_to_srgb(_demosaic(raw, offs, rng))
    if rng.random() < 0.4:
        rgb = cv2.medianBlur(np.clip(rgb, 0, 255).astype(np.uint8), 3).astype(np.float32)
    sharp = rng.uniform(0.0, 0.6)
    if sharp > 0.05:
        rgb = rgb - sharp * cv2.Laplacian(rgb, cv2.CV_32F) / 4
    inp = np.clip(np.round(rgb), 0, 255).astype(np.uint8)
    if rng.random() < 0.85:
        inp = _jpeg_pil(inp, rng.uniform(55, 95), int(rng.choice([0, 2])))
    tgt = np.clip(np.round(_lin_to_srgb(clean)), 0, 255).astype(np.uint8)
    if strength == 0:
        tgt = inp
    info = dict(pitch=pitch, beat=beat(_jacobian(m, w / 2, h / 2)), layout=layout, strength=float(strength))
    return np.ascontiguousarray(inp), np.ascontiguousarray(tgt), info
