"""A fourth model of a phone photographing a page ("d"): a burst of short exposures merged by
the phone, written apart from degrade.py (a), capture.py (b) and tools/eval/bayer_phone.py (c,
which no training sees), with other physics and other code.

    burst_capture(page_u8, rng, level=None) -> uint8, same size as page_u8 (grey).
        level in [0, 1] sets the severity (None: drawn uniformly); every other choice is
        drawn from rng.

The scene: the page's luma decoded with the BT.1886 power 2.4, an exposure and veiling glare
(a share of the light spread over a tenth of the page). The lens: defocus through a polygonal
iris (five to eight blades, rotated) with a Moffat halo of scattered light. The hand: a burst
of one to five frames along a tremor path (a sum of sinusoids), each frame smeared along its
own velocity during its exposure, merged by the phone after an alignment that leaves a
residual shift per frame (ghosted, doubled strokes at its worst); all linear, so one PSF
that is the mean of the frames' PSFs. The sensor: a birefringent anti-aliasing filter (four
spots), square pixels of a fill factor integrated over their area (a fractional box) at a
capture scale of 0.85 ... 0.4 and a random phase; noise with the variance a x + b of each
frame, averaged over the burst (the merge's gain), hot pixels a defect correction replaces
by the median of their neighbours where they stand out, a 12-bit converter. The ISP: a
global tone operator (Reinhard's, with a white point) and a display gamma, sometimes local
contrast by CLAHE, a denoiser (a self-guided filter, a 3 x 3 median or none), sharpening
whose gain follows the local variance, WebP or JPEG at the capture size; back to the page
grid through the inverse of the sampling map, bilinear, bicubic or by pixel doubling and a
bilinear step (a digital zoom), so that the photo stays registered with the page.
"""

import cv2
import numpy as np


def _polygon_iris(radius, blades, angle, size):
    """A disk-like defocus kernel bounded by a regular polygon, anti-aliased by supersampling."""
    ss = 4
    n = size * ss
    yy, xx = (np.mgrid[:n, :n] + 0.5) / ss - size / 2.0
    theta = np.arctan2(yy, xx) - angle
    sector = 2 * np.pi / blades
    # Distance to the polygon's edge along the ray: r cos(pi / n) / cos(theta mod sector - pi / n).
    t = np.mod(theta, sector) - sector / 2
    edge = radius * np.cos(sector / 2) / np.cos(t)
    inside = (np.hypot(xx, yy) <= edge).astype(np.float32)
    return cv2.resize(inside, (size, size), interpolation=cv2.INTER_AREA)


def _moffat(alpha, beta, size):
    yy, xx = np.mgrid[:size, :size] - size // 2
    return ((1 + (xx * xx + yy * yy) / (alpha * alpha)) ** (-beta)).astype(np.float32)


def _shift_kernel(k, dx, dy):
    m = np.float32([[1, 0, dx], [0, 1, dy]])
    return cv2.warpAffine(k, m, (k.shape[1], k.shape[0]), flags=cv2.INTER_LINEAR)


def _smear(k, vx, vy):
    """k smeared along the straight path (0, 0) ... (vx, vy), centred."""
    steps = int(np.ceil(max(abs(vx), abs(vy)) * 2)) + 1
    if steps <= 1:
        return k
    out = np.zeros_like(k)
    for t in np.linspace(-0.5, 0.5, steps):
        out += _shift_kernel(k, t * vx, t * vy)
    return out / steps


def _psf(rng, level, scale):
    """Lens, burst and anti-aliasing filter at page scale, normalised and centred."""
    r = level * rng.uniform(0.3, 2.0)
    size = int(2 * np.ceil(r + 3 + 4 * level) + 1)
    lens = _polygon_iris(max(r, 0.35), int(rng.integers(5, 9)), rng.uniform(0, np.pi), size)
    halo = _moffat(rng.uniform(0.6, 1.5), rng.uniform(2.0, 3.5), size)
    lens = lens / lens.sum() + rng.uniform(0.0, 0.25) * halo / halo.sum()
    # The burst: frames at tremor positions, each smeared by its velocity, aligned with a
    # residual error; the merge averages them.
    frames = int(rng.integers(1, 2 + int(4 * level)))
    freq, phase = rng.uniform(4, 12, 2), rng.uniform(0, 2 * np.pi, 2)
    amp = level * rng.uniform(0.2, 2.2)
    exposure = rng.uniform(0.2, 1.0) / frames
    align = level * rng.uniform(0.0, 0.8)
    psf = np.zeros_like(lens)
    for f in range(frames):
        t = f / max(frames, 1)
        v = amp * freq * np.cos(2 * np.pi * freq * t + phase) * exposure / 6.0
        k = _smear(lens, float(v[0]), float(v[1]))
        e = rng.normal(0, align, 2) if frames > 1 else (0.0, 0.0)
        psf += rng.uniform(0.6, 1.0) * _shift_kernel(k, float(e[0]), float(e[1]))
    # The birefringent anti-aliasing filter: four spots half a pixel pitch apart.
    d = rng.uniform(0.0, 0.35) / scale
    if d > 0.05:
        psf = sum(_shift_kernel(psf, sx * d, sy * d) for sx in (-1, 1) for sy in (-1, 1)) / 4
    psf /= psf.sum()
    # Centred on its centroid: the page stays registered.
    yy, xx = np.mgrid[:size, :size].astype(np.float32)
    cy, cx = (yy * psf).sum(), (xx * psf).sum()
    psf = _shift_kernel(psf, size // 2 - cx, size // 2 - cy)
    return (psf / psf.sum()).astype(np.float32)


def _box_taps(width):
    """A 1-D box of a fractional width (the pixel's aperture), odd length, sum 1."""
    half = width / 2.0
    n = int(np.ceil(half - 0.5))
    x = np.arange(-n, n + 1, dtype=np.float32)
    taps = np.clip(half + 0.5 - np.abs(x), 0, 1)
    return (taps / taps.sum()).astype(np.float32)


def _guided(img, radius, eps):
    """He's guided filter with the image as its own guide (edge-preserving smoothing)."""
    k = (2 * radius + 1, 2 * radius + 1)
    mean = cv2.boxFilter(img, -1, k)
    var = cv2.boxFilter(img * img, -1, k) - mean * mean
    a = var / (var + eps)
    b = mean - a * mean
    return cv2.boxFilter(a, -1, k) * img + cv2.boxFilter(b, -1, k)


def _encode(img, rng, level):
    if rng.random() < 0.5:
        q = int(rng.integers(int(85 - 45 * level), 96))
        ok, buf = cv2.imencode(".webp", img, [cv2.IMWRITE_WEBP_QUALITY, q])
    else:
        q = int(rng.integers(int(92 - 40 * level), 98))
        ok, buf = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, q])
    return cv2.imdecode(buf, cv2.IMREAD_GRAYSCALE) if ok else img


def burst_capture(page_u8, rng, level=None):
    level = float(rng.uniform(0.0, 1.0) if level is None else level)
    h, w = page_u8.shape
    lin = (page_u8.astype(np.float32) / 255.0) ** 2.4
    lin *= rng.uniform(0.85, 1.0)
    glare = level * rng.uniform(0.0, 0.05)
    if glare > 0:
        lin = (1 - glare) * lin + glare * cv2.GaussianBlur(lin, (0, 0), max(h, w) / 10.0)
    scale = 0.85 - 0.45 * level * rng.uniform(0.4, 1.0)
    lin = cv2.filter2D(lin, -1, _psf(rng, level, scale), borderType=cv2.BORDER_REFLECT)
    # Pixel area (fill factor) integrated on the page grid, then sampled at the capture scale
    # with a random phase (x_low + 0.5 = s (x + 0.5) + p); the inverse map brings it back.
    taps = _box_taps(rng.uniform(0.6, 1.0) / scale)
    lin = cv2.sepFilter2D(lin, -1, taps, taps, borderType=cv2.BORDER_REFLECT)
    sw, sh = max(8, int(round(w * scale))), max(8, int(round(h * scale)))
    sx, sy = sw / w, sh / h
    px, py = rng.uniform(-0.5, 0.5, 2)
    m = np.float32([[sx, 0, 0.5 * sx - 0.5 + px], [0, sy, 0.5 * sy - 0.5 + py]])
    raw = cv2.warpAffine(lin, m, (sw, sh), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    # Noise of each frame: variance a x + b (shot and read), the burst's mean divides it.
    frames = 1 + int(rng.integers(0, 1 + int(4 * level)))
    a = rng.uniform(0.5, 4.0) * 1e-3 * (0.3 + level)
    b = (rng.uniform(0.5, 3.0) * 1e-3 * (0.2 + level)) ** 2
    raw = raw + rng.normal(0, 1, raw.shape).astype(np.float32) * np.sqrt((a * np.clip(raw, 0, None) + b) / frames)
    # Hot pixels and the defect correction that takes most of them out.
    hot = rng.random(raw.shape) < level * rng.uniform(0, 2e-3)
    raw[hot] += rng.uniform(0.1, 0.6, int(hot.sum())).astype(np.float32)
    med = cv2.medianBlur(np.clip(raw, 0, 1).astype(np.float32), 3)
    raw = np.where(np.abs(raw - med) > 0.08 + 0.1 * rng.random(), med, raw)
    raw = np.round(np.clip(raw, 0, 1) * 4095) / 4095
    # ISP: Reinhard's global operator with a white point, a display gamma.
    white = rng.uniform(1.0, 2.5)
    gain = rng.uniform(1.0, 1.3)
    x = raw * gain
    x = x * (1 + x / (white * white)) / (1 + x)
    x = x / ((1 + 1 / (white * white)) / 2) * rng.uniform(0.9, 1.0)
    disp = (255.0 * np.clip(x, 0, 1) ** (1 / rng.uniform(2.0, 2.4))).astype(np.float32)
    if rng.random() < 0.2:
        clahe = cv2.createCLAHE(clipLimit=rng.uniform(1.0, 2.0), tileGridSize=(4, 4))
        disp = clahe.apply(np.clip(np.rint(disp), 0, 255).astype(np.uint8)).astype(np.float32)
    k = rng.random()
    if k < 0.45:
        disp = _guided(disp, int(rng.integers(1, 3)), (rng.uniform(2, 12) * (0.3 + level)) ** 2)
    elif k < 0.65:
        disp = cv2.medianBlur(np.clip(np.rint(disp), 0, 255).astype(np.uint8), 3).astype(np.float32)
    # Sharpening whose gain follows the local variance (flat paper gets little, strokes much).
    sigma = rng.uniform(0.7, 1.6)
    detail = disp - cv2.GaussianBlur(disp, (0, 0), sigma)
    var = cv2.GaussianBlur(detail * detail, (0, 0), 2.0)
    t = rng.uniform(4, 40)
    disp = disp + rng.uniform(0.3, 1.8) * detail * var / (var + t * t)
    disp = _encode(np.clip(np.rint(disp), 0, 255).astype(np.uint8), rng, level)
    inv = cv2.invertAffineTransform(m)
    k = rng.random()
    if k < 0.2:
        # Digital zoom: pixel doubling, then a bilinear step onto the page grid.
        big = cv2.resize(disp, (2 * sw, 2 * sh), interpolation=cv2.INTER_NEAREST)
        half = np.float64([[0.5, 0, -0.25], [0, 0.5, -0.25], [0, 0, 1]])
        inv = (np.vstack([inv, [0, 0, 1]]) @ half)[:2].astype(np.float32)
        return cv2.warpAffine(big, inv, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    interp = cv2.INTER_LINEAR if k < 0.6 else cv2.INTER_CUBIC
    return cv2.warpAffine(disp, inv, (w, h), flags=interp, borderMode=cv2.BORDER_REFLECT)
