"""A sixth model of a phone photographing a page ("f"): an old, cheap phone in dim room light
over a glossy page, its preview pipeline saving the frame. Written for validation; train.py's
phone_f_p draws a share of a trial's pages from it (and phone_g_p from
tele_receipt_scan_phone.py, "g").

Written apart from the five others (degrade.py a, capture.py b, bayer_phone.py c,
phone_burst.py d, document_scan_phone.py e), from other physics and other code:

- scene: glossy (coated) paper. The page's luma decoded with the sRGB curve is the diffuse
  reflectance; the coating adds a specular reflection of the room's light source (a window
  or a ceiling panel): a rounded rectangle whose edge is softened by the coating's
  roughness, over which a share of the light comes back whatever the ink, so that ink under
  the glare is lifted towards the paper (the reflection is the same for ink and paper, it
  is added, not multiplied). One or two such patches in a fifth of the shots at level 0,
  in seven tenths at level 1;
- lens: a fixed-focus plastic lens focused at its hyperfocal distance, too far for a page
  held close, with a strong field curvature: the surface of best focus bends away from the
  sensor, so the blur of a point grows with the square of its distance from the axis
  (Petzval) on top of the base defocus; a geometric blur disk (a pillbox) whose radius
  follows the field height, applied as a stack of disk blurs blended by that radius;
  barrel distortion (radial, k1 < 0) that the ISP undoes;
- hand and shutter: the hand moves along a curved path (an arc of a circle at a constant
  speed) during the exposure, and the rolling shutter exposes the rows one after another,
  so each band of rows sees its own stretch of the arc: a blur kernel that turns from the
  top of the page to the bottom, centred on the band (the mean offset is what the
  rectification aligns);
- sensor: a 1/4-inch sensor sampling the page at 0.75 ... 0.45 of its resolution, pixel area
  integration (a box of one sensor pixel), crosstalk into the neighbours, shot noise of
  few electrons in dim light (drawn as Poisson counts), read noise, an 8-bit converter;
- ISP: the preview's motion-adaptive temporal noise reduction: frames of the hand's tremor
  arrive one after another, each aligned to the running average with an error of a fraction
  of a pixel, and each pixel blends the new frame in with a weight that falls where the
  difference is small against the threshold set from the noise; in dim light the threshold
  is high, so faint strokes (thin, blurred, low-contrast ink) that moved with the hand are
  averaged with where they were (faded, smeared) while the paper is denoised;
  then an exponential-shoulder tone curve, a 3 x 3 Laplacian sharpening with clipping, the
  lens distortion undone by bilinear resampling;
- storage and display: the frame saved as WebP at low quality at the capture size (the
  sharing app's small copy), and shown at the page's size by the phone's own bilinear
  upscale through the inverse of the sampling map (registered with the page).

    phone_capture(page_u8, rng, level=None) -> uint8 luma, same size as page_u8 (grey).
        level in [0, 1] sets the severity (None: drawn uniformly); every other choice is
        drawn from rng (a numpy.random.Generator). Its severity (SCALE ... WEBP) was set on
        text_val.py's 120 degraded pages alone (level 0.2 ... 1), before any model was
        measured on it: Tesseract reads 13.4 % of the characters wrong, 5.6 % at levels below
        0.4, 11.9 % from 0.4 to 0.6, 14.3 % from 0.6 to 0.8, 23.3 % above 0.8.
"""

import cv2
import numpy as np

BANDS = 8  # row bands of the rolling shutter, each with its own stretch of the hand's arc
DISKS = (0.0, 0.6, 1.2, 2.0, 3.0, 4.2, 6.0)  # pillbox radii of the field-curvature stack (page pixels)
# The severity: each pair is (the value at level 0, its change up to level 1).
SCALE = (0.9, 0.2)  # capture scale (sensor pixels per page pixel)
BASE = (0.1, 0.2)  # the fixed focus's blur disk at the axis (sensor pixels)
CURV = (0.1, 0.3)  # its growth to the corners (sensor pixels, times the squared field height)
SHAKE = (0.1, 0.35)  # the arc a band of rows sees during its exposure (sensor pixels)
LIGHT = (4000.0, 0.6)  # electrons at white: fewer in dimmer light
WEBP = (90, 35)  # the WebP quality


def _srgb_decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def _pillbox(radius):
    """A geometric blur disk of the given radius (pixels), its edge pixels weighted by their
    covered area (4 x 4 samples each), normalised to sum 1."""
    if radius < 0.3:
        return None
    n = int(np.ceil(radius)) * 2 + 3
    ss = 4
    c = (np.arange(n * ss) + 0.5) / ss - n / 2.0
    yy, xx = np.meshgrid(c, c, indexing="ij")
    inside = (xx * xx + yy * yy <= radius * radius).astype(np.float32)
    k = inside.reshape(n, ss, n, ss).mean(axis=(1, 3))
    return k / k.sum()


def _glare(h, w, rng, level):
    """The specular reflection of the light source: up to two rounded rectangles of soft edge,
    their strength a share of the paper's white."""
    out = np.zeros((h, w), np.float32)
    count = 0 if rng.random() > 0.2 + 0.5 * level else int(rng.integers(1, 3))
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    for _ in range(count):
        cy, cx = rng.uniform(0.1, 0.9) * h, rng.uniform(0.1, 0.9) * w
        hh, hw = rng.uniform(0.04, 0.18) * h, rng.uniform(0.06, 0.3) * w
        a = rng.uniform(-0.6, 0.6)
        u = np.cos(a) * (xx - cx) + np.sin(a) * (yy - cy)
        v = -np.sin(a) * (xx - cx) + np.cos(a) * (yy - cy)
        # Distance outside the rounded rectangle; the coating's roughness spreads the edge.
        rr = min(hh, hw) * 0.5
        dx, dy = np.maximum(np.abs(u) - (hw - rr), 0), np.maximum(np.abs(v) - (hh - rr), 0)
        d = np.sqrt(dx * dx + dy * dy) - rr
        soft = rng.uniform(0.02, 0.08) * min(h, w)
        out += rng.uniform(0.05, 0.08 + 0.15 * level) / (1 + np.exp(np.clip(d / soft, -30, 30)))
    return out


def _arc(rng, length):
    """The hand's path during the exposure: points along an arc of a circle, unit spacing,
    `length` pixels long, centred on the origin."""
    n = max(2, int(np.ceil(length * 4)) + 1)
    t = np.linspace(-0.5, 0.5, n) * length
    radius = rng.uniform(0.6, 3.0) * max(length, 1.0)
    phi0 = rng.uniform(0, 2 * np.pi)
    ang = t / radius
    x = radius * np.sin(ang)
    y = radius * (1 - np.cos(ang))
    c, s = np.cos(phi0), np.sin(phi0)
    return np.stack([c * x - s * y, s * x + c * y], 1)


def _path_kernel(points):
    """A blur kernel that deposits equal weight at each point (bilinear splats), centred on the
    points' mean."""
    p = points - points.mean(0)
    r = int(np.ceil(np.abs(p).max())) + 2
    k = np.zeros((2 * r + 1, 2 * r + 1), np.float32)
    for x, y in p:
        x0, y0 = int(np.floor(x)), int(np.floor(y))
        fx, fy = x - x0, y - y0
        for dy, wy in ((0, 1 - fy), (1, fy)):
            for dx, wx in ((0, 1 - fx), (1, fx)):
                k[r + y0 + dy, r + x0 + dx] += wx * wy
    return k / k.sum()


def _rolling_shake(img, rng, length):
    """Each band of rows through its own stretch of the arc, the bands blended linearly
    between their centres."""
    if length < 0.3:
        return img
    h = img.shape[0]
    total = _arc(rng, length * BANDS * rng.uniform(0.25, 0.6))  # the arc over the whole readout
    per = len(total) / BANDS
    stretch = min(len(total), int(round(length * 4)) + 1)  # _arc's points are a quarter pixel apart
    blurred = []
    for b in range(BANDS):
        mid = int((b + 0.5) * per)
        lo = max(0, min(len(total) - stretch, mid - stretch // 2))
        blurred.append(cv2.filter2D(img, -1, _path_kernel(total[lo:lo + stretch]), borderType=cv2.BORDER_REFLECT))
    centres = (np.arange(BANDS) + 0.5) * h / BANDS
    rows = np.arange(h, dtype=np.float32)
    out = np.zeros_like(img)
    for b in range(BANDS):
        wgt = np.clip(1 - np.abs(rows - centres[b]) / (h / BANDS), 0, 1)
        if b == 0:
            wgt[rows < centres[0]] = 1
        if b == BANDS - 1:
            wgt[rows > centres[-1]] = 1
        out += blurred[b] * wgt[:, None]
    return out


def _field_blur(img, radius_map):
    """A stack of pillbox blurs, blended per pixel by the wanted radius."""
    stack = []
    for r in DISKS:
        k = _pillbox(r)
        stack.append(img if k is None else cv2.filter2D(img, -1, k, borderType=cv2.BORDER_REFLECT))
    rm = np.clip(radius_map, DISKS[0], DISKS[-1])
    out = np.zeros_like(img)
    for i in range(len(DISKS) - 1):
        lo, hi = DISKS[i], DISKS[i + 1]
        t = (rm - lo) / (hi - lo)
        sel = (rm >= lo) & (rm <= hi) if i == 0 else (rm > lo) & (rm <= hi)
        out = np.where(sel, stack[i] * (1 - t) + stack[i + 1] * t, out)
    return out


def _sensor_map(h, w, scale, k1):
    """For each sensor pixel, the page point it sees: the page scaled by `scale` about its
    centre, then barrel-distorted by k1 (normalised to the half diagonal)."""
    sh, sw = int(round(h * scale)), int(round(w * scale))
    ys, xs = np.mgrid[:sh, :sw].astype(np.float32)
    cy, cx = (sh - 1) / 2.0, (sw - 1) / 2.0
    norm = np.hypot(cy, cx)
    u, v = (xs - cx) / norm, (ys - cy) / norm
    # The ideal image point whose distorted position is this pixel: r_d = r (1 + k1 r^2),
    # inverted by a few fixed-point steps.
    rd = np.sqrt(u * u + v * v)
    r = rd.copy()
    for _ in range(6):
        r = rd / (1 + k1 * r * r)
    f = np.where(rd > 0, r / np.maximum(rd, 1e-9), 1.0)
    mx = (u * f * norm + cx) / scale + (1 / scale - 1) / 2
    my = (v * f * norm + cy) / scale + (1 / scale - 1) / 2
    return mx.astype(np.float32), my.astype(np.float32), f


def _tnr(clean_sensor, rng, frames, electrons, read_e, thr_k, align_err):
    """Motion-adaptive recursive temporal noise reduction over `frames` frames of the tremor.
    clean_sensor: linear light in [0, 1] at the sensor's size; returns linear light."""
    h, w = clean_sensor.shape
    pos = np.cumsum(rng.normal(0, rng.uniform(0.3, 1.2), (frames, 2)), 0)
    pos -= pos[-1]  # the last frame is the reference the preview shows
    sigma_ref = np.sqrt(0.2 * electrons + read_e ** 2) / electrons  # noise at a mid-grey, linear
    acc = None
    for i in range(frames):
        m = np.float32([[1, 0, pos[i, 0]], [0, 1, pos[i, 1]]])
        lit = cv2.warpAffine(clean_sensor, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
        counts = rng.poisson(np.clip(lit, 0, None) * electrons).astype(np.float32)
        frame = (counts + rng.normal(0, read_e, lit.shape).astype(np.float32)) / electrons
        if acc is None:
            acc = frame
            continue
        # The running average brought to this frame by the estimated shift (true + error).
        step = pos[i] - pos[i - 1] + rng.normal(0, align_err, 2)
        m = np.float32([[1, 0, step[0]], [0, 1, step[1]]])
        prev = cv2.warpAffine(acc, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
        d = np.abs(cv2.blur(frame - prev, (3, 3)))
        # Small difference: mostly the history (denoised); large: the new frame (motion).
        k = np.clip(d / (thr_k * sigma_ref), 0, 1)
        alpha = 1.0 / (i + 1) + (1 - 1.0 / (i + 1)) * k * k
        acc = prev + alpha * (frame - prev)
    return acc


def _tone(lin, shoulder):
    """An exponential shoulder (the cheap ISP's tone curve), then the display's sRGB-like power."""
    y = (1 - np.exp(-shoulder * np.clip(lin, 0, None))) / (1 - np.exp(-shoulder))
    return np.clip(y, 0, 1) ** (1 / 2.2)


def phone_capture(page_u8, rng, level=None):
    lv = float(rng.uniform(0, 1) if level is None else level)
    page = page_u8.astype(np.float32) / 255.0
    h, w = page.shape
    # Scene: diffuse reflectance under a dim lamp, plus the coating's specular reflection.
    refl = _srgb_decode(page).astype(np.float32)
    light = refl * rng.uniform(0.8, 1.0) + _glare(h, w, rng, lv)
    # Optics on the page grid (radii in page pixels = sensor pixels / scale).
    scale = SCALE[0] - SCALE[1] * lv * rng.uniform(0.7, 1.0)
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    rho2 = ((yy - h / 2) ** 2 + (xx - w / 2) ** 2) / ((h / 2) ** 2 + (w / 2) ** 2)
    base = (BASE[0] + BASE[1] * lv) * rng.uniform(0.6, 1.0)
    curv = (CURV[0] + CURV[1] * lv) * rng.uniform(0.5, 1.0)
    light = _field_blur(light, (base + curv * rho2) / scale)
    light = _rolling_shake(light, rng, (SHAKE[0] + SHAKE[1] * lv * rng.uniform(0.3, 1.0)) / scale)
    # Sampling: each sensor pixel integrates its area (a box of 1 / scale page pixels) at the
    # point the distorted lens puts it.
    k1 = -rng.uniform(0.02, 0.08)
    box = max(1, int(round(1 / scale)))
    area = cv2.blur(light, (box, box), borderType=cv2.BORDER_REFLECT)
    mx, my, _ = _sensor_map(h, w, scale, k1)
    sensor = cv2.remap(area, mx, my, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    xt = rng.uniform(0.03, 0.1)  # crosstalk into the four neighbours
    sensor = cv2.filter2D(sensor, -1, np.float32([[0, xt, 0], [xt, 1 - 4 * xt, xt], [0, xt, 0]]),
                          borderType=cv2.BORDER_REFLECT)
    # Dim light: few electrons at white; the preview's temporal denoiser.
    electrons = LIGHT[0] * (1 - LIGHT[1] * lv) * rng.uniform(0.7, 1.3)
    read_e = rng.uniform(2.0, 5.0)
    frames = int(rng.integers(2, 3 + int(round(4 * lv))))
    lin = _tnr(sensor, rng, frames, electrons, read_e, rng.uniform(1.0, 1.5) + 1.5 * lv, rng.uniform(0.1, 0.4))
    v = _tone(lin, rng.uniform(0.5, 1.5))
    amt = rng.uniform(0.2, 0.6)
    v = np.clip(v + amt * (v - cv2.blur(v, (3, 3))) * 9 / 8, 0, 1)
    v = np.rint(v * 255).astype(np.uint8)
    # The ISP undoes the distortion: the undistorted image at the capture size.
    sh, sw = v.shape
    ys, xs = np.mgrid[:sh, :sw].astype(np.float32)
    cy, cx = (sh - 1) / 2.0, (sw - 1) / 2.0
    norm = np.hypot(cy, cx)
    u, q = (xs - cx) / norm, (ys - cy) / norm
    g = 1 + k1 * (u * u + q * q)
    und = cv2.remap(v, (u * g * norm + cx).astype(np.float32), (q * g * norm + cy).astype(np.float32),
                    cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    # The sharing app's small WebP.
    quality = int(round(WEBP[0] - WEBP[1] * lv * rng.uniform(0.6, 1.0)))
    ok, buf = cv2.imencode(".webp", und, [cv2.IMWRITE_WEBP_QUALITY, max(5, quality)])
    small = cv2.imdecode(buf, cv2.IMREAD_GRAYSCALE) if ok else und
    # Shown at the page's size by the phone's bilinear upscale (page pixel -> capture pixel).
    py, px = np.mgrid[:h, :w].astype(np.float32)
    out = cv2.remap(small, (px + 0.5) * scale - 0.5, (py + 0.5) * scale - 0.5, cv2.INTER_LINEAR,
                    borderMode=cv2.BORDER_REPLICATE)
    return out
