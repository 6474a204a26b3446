"""A seventh model of a phone photographing a page ("g"): a receipt or label on a counter,
read from across it with the phone's telephoto camera at a steep angle, kept in the phone's
gallery as HEIF, and turned back into a flat page by a scanner app. Written for validation;
train.py's phone_g_p draws a share of a trial's pages from it.

Written apart from the six others (degrade.py a, capture.py b, bayer_phone.py c,
phone_burst.py d, document_scan_phone.py e, lowlight_fixed_focus_phone.py f), from other
physics and other code:

- scene: the page's luma decoded through CIE lightness (L*) as reflectance. In some of the
  shots thermal paper that has faded: the ink's optical density over the paper falls along
  the strip (the end that lay in the light) and with the coating's unevenness, and the
  paper itself greys; in some a fold across the sheet, the two faces lit a little
  differently and the print rubbed thin along the crease; light from the ceiling falling off
  as a smooth quadratic across the page;
- geometry: a tele lens far from the page looks at it at 20 ... 55 degrees from the normal,
  nearly orthographically: the page is foreshortened by the cosine of the tilt along one
  direction (its resolution there falls with it) with a weak perspective term; rotated in
  its plane; each sensor pixel integrates the page over its area (3 x 3 samples through the
  inverse homography);
- lens: the tilted page is deeper than a tele's depth of field: the blur grows linearly
  with the distance from the focused line across the page. A periscope tele's aperture is a
  circle cut by two parallel chords (the prism's width), so the defocus kernel is a
  D-cut disk; convolved with the residual path of optical image stabilisation (two damped
  oscillations and a drift the stabiliser leaves), blended per pixel from a stack (the
  blend's weights are not normalised: they sum to 1 where the blur radius is below 0.5 or
  above 2.8 px and up to 1.25 between, 1.14 at 0.6 px, 1.22 at 1.2, so the light also rises
  away from the focused line, by up to a quarter: found after models had been measured on
  this generator, and kept, so that its figures stay those of the generator as it was when
  its severity was set);
- sensor: a small tele sensor, Poisson shot noise on the electrons with dark current and
  hot pixels, Gaussian read noise, a black level, a 12-bit converter whose values cross the
  sensor's link companded to 8 bits by a square-root curve;
- ISP: hot pixels replaced by the median of their neighbours, a wavelet (a trous B3 spline)
  soft-threshold denoiser on the variance-stabilised signal (Anscombe), an auto exposure that
  places the paper, a log tone curve and the L* encoding, a few iterations of
  Richardson-Lucy deconvolution against a Gaussian guess of the lens (the tele's "detail
  enhancement");
- storage: the gallery's HEIF (HEVC intra, x265 through libheif's heif-enc) or, in some of
  the shots, AVIF (AV1 intra), at the sensor's size;
- the scanner app: the page's corners found (exactly: the photo stays registered with the
  page) and the photo warped by bicubic interpolation to the app's working page of 0.55 ...
  0.85 of the page's size; its document filter: either a binarising-ish curve (a local
  threshold between the app's estimate of the ground and of the ink, from Sauvola's rule,
  and a steep logistic around it that pushes values towards the two levels, the ground a
  little whiter than it was) or an auto contrast between percentiles; the app's bilinear
  upscale back to the page's size.

    phone_capture(page_u8, rng, level=None) -> uint8 luma, same size as page_u8 (grey).
        level in [0, 1] sets the severity (None: drawn uniformly); every other choice is
        drawn from rng (a numpy.random.Generator). Needs heif-enc and heif-convert
        (libheif-examples). Its severity (SCALE ... APP) was set on text_val.py's 120
        degraded pages alone (level 0.2 ... 1), before any model was measured on it:
        Tesseract reads 13.8 % of the characters wrong, 4.2 % at levels below 0.4, 12.3 % from
        0.4 to 0.8, 29.6 % above 0.8. The photo stays registered with the page: on the
        pages where phase correlation reads more than 0.3 px (12 of the 120; it is misled by
        the binarised, faded strokes), a least-squares fit of the shift finds at most 0.1 px.
"""

import os
import subprocess
import tempfile

import cv2
import numpy as np

SS = 3  # page samples per sensor pixel and axis
RADII = (0.0, 0.6, 1.2, 1.9, 2.8, 4.0)  # defocus radii of the blur stack (sensor pixels)
# The severity: each pair is (the value at level 0, its change up to level 1).
SCALE = (0.95, 0.2)  # sensor pixels per page pixel across the tilt axis, at the page's centre
TILT = (20.0, 25.0)  # degrees from the page's normal
DEFOCUS = (0.3, 0.8)  # blur radius growth per half page away from the focused line
OIS = (0.15, 0.4)  # the stabiliser's residual amplitude (sensor pixels)
LIGHT = (7000.0, 0.6)  # electrons at white; the share lost at level 1
QUALITY = (62, 25)  # HEIF / AVIF quality
APP = (0.9, 0.15)  # the app's working page, a share of the page's size


def _lstar_decode(v):
    lum = 100.0 * v
    return np.where(lum > 8.0, ((lum + 16.0) / 116.0) ** 3, lum / 903.3)


def _lstar_encode(y):
    y = np.clip(y, 0.0, 1.0)
    return np.where(y > 0.008856, 1.16 * np.cbrt(y) - 0.16, 9.033 * y)


def _thermal_fade(refl, rng, level, ground):
    """Faded thermal print: the ink's density over the paper scaled down along the strip and
    with the coating's unevenness; the paper greys."""
    h, w = refl.shape
    a = rng.uniform(0, 2 * np.pi)
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    t = ((xx - w / 2) * np.cos(a) + (yy - h / 2) * np.sin(a)) / max(h, w) + 0.5  # 0 ... 1 along the strip
    coat = cv2.GaussianBlur(rng.standard_normal((h, w)).astype(np.float32), (0, 0), 2.0)
    coat = coat / max(float(coat.std()), 1e-6)
    keep = np.clip(1.0 - (0.15 + 0.5 * level) * rng.uniform(0.4, 1.0) * np.clip(t, 0, 1) - 0.06 * coat, 0.15, 1.0)
    density = np.log10(np.maximum(ground, 1e-4) / np.maximum(refl, 1e-4))
    grey = 1.0 - rng.uniform(0.0, 0.12) * level
    return ground * grey * 10.0 ** (-density * keep)


def _fold(refl, rng, ground):
    """A crease across the sheet: its two faces lit a little differently, the print rubbed
    thin along it."""
    h, w = refl.shape
    a = rng.uniform(0, np.pi)
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    d = (xx - w * rng.uniform(0.25, 0.75)) * np.cos(a) + (yy - h * rng.uniform(0.25, 0.75)) * np.sin(a)
    side = np.tanh(d / rng.uniform(3, 12)) * rng.uniform(0.02, 0.08)
    rub = np.exp(-(d / rng.uniform(1.5, 4.0)) ** 2)
    out = refl + rng.uniform(0.3, 0.7) * rub * (ground - refl)
    return out * (1.0 + side) * (1.0 - 0.1 * rub)


def _homography(h, w, rng, level):
    """Page pixel -> sensor pixel, and the sensor's size."""
    tilt = np.radians(TILT[0] + TILT[1] * level * rng.uniform(0.5, 1.0))
    axis = rng.uniform(0, np.pi)  # the direction on the page that the tilt foreshortens
    roll = np.radians(rng.uniform(-6, 6))
    s = SCALE[0] - SCALE[1] * level * rng.uniform(0.6, 1.0)
    persp = rng.uniform(0.0, 0.08) / max(h, w)  # a tele's weak perspective
    c, si = np.cos(axis), np.sin(axis)
    to_axis = np.array([[c, si, 0], [-si, c, 0], [0, 0, 1]])
    shrink = np.diag([s * np.cos(tilt), s, 1.0])
    back = np.array([[np.cos(roll + axis), -np.sin(roll + axis), 0], [np.sin(roll + axis), np.cos(roll + axis), 0],
                     [0, 0, 1]])
    centre = np.array([[1, 0, -w / 2], [0, 1, -h / 2], [0, 0, 1]])
    proj = np.array([[1, 0, 0], [0, 1, 0], [persp * rng.choice([-1, 1]), 0, 1]])  # along the foreshortened direction
    m = back @ shrink @ proj @ to_axis @ centre
    corners = np.array([[0, 0, 1], [w, 0, 1], [0, h, 1], [w, h, 1]], np.float64).T
    q = m @ corners
    q = q[:2] / q[2]
    lo = q.min(axis=1) - 4
    m = np.array([[1, 0, -lo[0]], [0, 1, -lo[1]], [0, 0, 1]]) @ m
    size = (int(np.ceil(q[1].max() - lo[1] + 4)), int(np.ceil(q[0].max() - lo[0] + 4)))
    # Depth across the page: along the tilt axis (in the page's own units, -0.5 ... 0.5).
    return m, size, (c, si, tilt)


def _warp(img, m_inv, h_out, w_out, sub, interp):
    """img sampled at the points m_inv maps the output grid's (sub x sub per pixel) to, averaged."""
    v, u = np.mgrid[:h_out * sub, :w_out * sub].astype(np.float64)
    u, v = (u + 0.5) / sub - 0.5, (v + 0.5) / sub - 0.5
    den = m_inv[2, 0] * u + m_inv[2, 1] * v + m_inv[2, 2]
    x = (m_inv[0, 0] * u + m_inv[0, 1] * v + m_inv[0, 2]) / den
    y = (m_inv[1, 0] * u + m_inv[1, 1] * v + m_inv[1, 2]) / den
    out = cv2.remap(img.astype(np.float32), x.astype(np.float32), y.astype(np.float32), interp,
                    borderMode=cv2.BORDER_REFLECT)
    return out.reshape(h_out, sub, w_out, sub).mean(axis=(1, 3)) if sub > 1 else out


def _dcut_disk(radius, cut, angle):
    """A defocus kernel: a disk of `radius` cut by two chords at `cut` x radius from its centre."""
    n = int(2 * np.ceil(radius + 1) + 1)
    ss = 5
    yy, xx = (np.mgrid[:n * ss, :n * ss] + 0.5) / ss - n / 2.0
    across = xx * np.cos(angle) + yy * np.sin(angle)
    inside = (xx * xx + yy * yy <= max(radius, 0.35) ** 2) & (np.abs(across) <= max(cut * radius, 0.35))
    k = inside.reshape(n, ss, n, ss).mean(axis=(1, 3)).astype(np.float32)
    return k / k.sum()


def _ois_path(rng, amp):
    """The stabiliser's residual during the exposure: two damped oscillations and a drift, as
    a normalised kernel."""
    t = np.linspace(0, 1, 96)
    f1, f2 = rng.uniform(1.0, 3.0), rng.uniform(3.0, 7.0)
    p = rng.uniform(0, 2 * np.pi, 4)
    damp = np.exp(-rng.uniform(0, 2.5) * t)
    x = amp * (damp * np.sin(2 * np.pi * f1 * t + p[0]) + 0.4 * np.sin(2 * np.pi * f2 * t + p[1])) + \
        rng.normal(0, 0.3) * amp * t
    y = amp * (damp * np.sin(2 * np.pi * f1 * t + p[2]) * rng.uniform(0.3, 1.0) + 0.4 * np.sin(2 * np.pi * f2 * t + p[3]))
    x, y = x - x.mean(), y - y.mean()
    r = int(np.ceil(max(np.abs(x).max(), np.abs(y).max()) + 1))
    k = np.zeros((2 * r + 1, 2 * r + 1), np.float32)
    for xi, yi in zip(x + r, y + r):  # bilinear splats
        x0, y0 = int(np.floor(xi)), int(np.floor(yi))
        fx, fy = xi - x0, yi - y0
        k[y0, x0] += (1 - fx) * (1 - fy)
        k[y0, x0 + 1] += fx * (1 - fy)
        k[y0 + 1, x0] += (1 - fx) * fy
        k[y0 + 1, x0 + 1] += fx * fy
    return k / k.sum()


def _lens(img, radius_map, rng, level):
    """Per-pixel blend of a stack of (D-cut defocus * stabiliser residual) blurs."""
    cut, angle = rng.uniform(0.6, 0.85), rng.uniform(0, np.pi)
    shake = _ois_path(rng, OIS[0] + OIS[1] * level * rng.random())
    stack = []
    for r in RADII:
        k = cv2.copyMakeBorder(_dcut_disk(r, cut, angle), *(shake.shape[0] // 2,) * 4, cv2.BORDER_CONSTANT, value=0)
        k = cv2.filter2D(k, -1, shake, borderType=cv2.BORDER_CONSTANT)
        stack.append(cv2.filter2D(img, -1, k / k.sum(), borderType=cv2.BORDER_REFLECT))
    r = np.clip(radius_map, RADII[0], RADII[-1])
    # Each weight falls over its upper interval on both sides (see the docstring: not normalised).
    out = np.zeros_like(img)
    for i in range(len(RADII) - 1):
        lo, hi = RADII[i], RADII[i + 1]
        wgt = np.clip(1.0 - np.abs(r - lo) / (hi - lo), 0, 1) if i else np.clip((hi - r) / (hi - lo), 0, 1)
        out += wgt * stack[i]
    last = np.clip((r - RADII[-2]) / (RADII[-1] - RADII[-2]), 0, 1)
    return out + last * stack[-1]


def _sensor(signal, rng, level):
    """Electrons, dark current, hot pixels, read noise, black level, 12 bits, the link's
    square-root companding to 8 bits; back to linear units in [0, 1]."""
    white = LIGHT[0] * (1.0 - LIGHT[1] * level * rng.uniform(0.5, 1.0))
    dark = rng.uniform(2, 20)
    e = rng.poisson(np.clip(signal, 0, None) * white + dark).astype(np.float32) - dark
    hot = rng.random(signal.shape) < 2e-4 * (0.3 + level)
    e[hot] += rng.uniform(0.2, 1.0, int(hot.sum())) * white
    e += rng.normal(0, rng.uniform(2.0, 5.0), e.shape)
    black, full = 64.0, 4095.0
    dn = np.clip(np.rint(black + e * (full - black) / (white * 1.05)), 0, full)
    code = np.rint(255.0 * np.sqrt(dn / full))  # the 8-bit link
    dn = (code / 255.0) ** 2 * full
    return (dn - black) / ((full - black) / 1.05), white


def _atrous_denoise(lin, white, rng, level):
    """Soft thresholds on the a trous (B3 spline) detail planes of the Anscombe-stabilised electrons."""
    a = 2.0 * np.sqrt(np.clip(lin, 0, None) * white + 3.0 / 8.0)  # unit noise, roughly
    b3 = np.array([1, 4, 6, 4, 1], np.float32) / 16.0
    k = rng.uniform(0.8, 1.6) * (0.7 + 0.6 * level)
    smooth, details = a.astype(np.float32), []
    for j in range(3):
        kern = np.zeros(4 * 2 ** j + 1, np.float32)
        kern[:: 2 ** j] = b3
        nxt = cv2.sepFilter2D(smooth, -1, kern, kern, borderType=cv2.BORDER_REFLECT)
        details.append(smooth - nxt)
        smooth = nxt
    noise = (0.89, 0.2, 0.086)  # the B3 planes' noise for unit white noise
    for d, s in zip(details, noise):
        smooth = smooth + np.sign(d) * np.maximum(np.abs(d) - k * s * 3.0, 0)
    return np.clip((smooth / 2.0) ** 2 - 3.0 / 8.0, 0, None) / white


def _richardson_lucy(y, rng):
    sigma, iters = rng.uniform(0.7, 1.3), int(rng.integers(2, 6))
    est = np.clip(y, 1e-3, None)
    for _ in range(iters):
        ratio = np.clip(y, 1e-3, None) / np.maximum(cv2.GaussianBlur(est, (0, 0), sigma), 1e-3)
        est = est * cv2.GaussianBlur(ratio, (0, 0), sigma)
    return y + rng.uniform(0.5, 1.0) * (np.clip(est, 0, 1.5) - y)


def _codec(img_u8, rng, level):
    """The gallery's copy: HEIF (HEVC intra) or AVIF (AV1 intra), through libheif's tools."""
    q = int(QUALITY[0] - QUALITY[1] * level * rng.uniform(0.5, 1.0))
    ext = ".avif" if rng.random() < 0.35 else ".heic"
    h, w = img_u8.shape
    even = np.pad(img_u8, ((0, h % 2), (0, w % 2)), mode="edge")  # 4:2:0 wants even sizes
    with tempfile.TemporaryDirectory(prefix="tele_receipt_") as d:
        src, enc, dec = (os.path.join(d, n) for n in ("in.png", "out" + ext, "back.png"))
        cv2.imwrite(src, cv2.cvtColor(even, cv2.COLOR_GRAY2BGR))
        subprocess.run(["heif-enc", "-q", str(q), "-o", enc, src], check=True, capture_output=True)
        subprocess.run(["heif-convert", enc, dec], check=True, capture_output=True)
        out = cv2.imread(dec, cv2.IMREAD_GRAYSCALE)
    return out[:h, :w]


def _document_filter(v, rng, dark_ink):
    """The app's filter on its working page (0 ... 255 floats)."""
    if rng.random() < 0.35:  # auto contrast between percentiles
        lo, hi = np.percentile(v, [rng.uniform(0.5, 3), rng.uniform(97, 99.7)])
        return v + rng.uniform(0.3, 0.8) * ((v - lo) * 255.0 / max(hi - lo, 8.0) - v)
    x = v if dark_ink else 255.0 - v  # the app decides the polarity and works on dark ink
    win = int(rng.choice([21, 31, 41]))
    m = cv2.boxFilter(x, -1, (win, win), borderType=cv2.BORDER_REFLECT)
    s = np.sqrt(np.maximum(cv2.boxFilter(x * x, -1, (win, win), borderType=cv2.BORDER_REFLECT) - m * m, 0))
    thr = m * (1.0 + rng.uniform(0.1, 0.3) * (s / 128.0 - 1.0))  # Sauvola's threshold
    ground = cv2.GaussianBlur(cv2.dilate(x, np.ones((15, 15), np.uint8)), (0, 0), 8)
    ink = float(np.percentile(x, 1.0))
    ground = ground + rng.uniform(0.0, 0.3) * (255.0 - ground)  # the paper made whiter
    ink = ink * rng.uniform(0.7, 1.0)
    step = 1.0 / (1.0 + np.exp(-(x - thr) / rng.uniform(5.0, 16.0)))
    snapped = ink + (ground - ink) * step
    out = x + rng.uniform(0.5, 0.9) * (snapped - x)
    return out if dark_ink else 255.0 - out


def phone_capture(page_u8, rng, level=None):
    level = float(rng.uniform(0, 1) if level is None else level)
    h, w = page_u8.shape
    refl = _lstar_decode(page_u8.astype(np.float32) / 255.0).astype(np.float32)
    med = float(np.median(refl))
    dark_ink = float(refl.mean()) <= med  # ink is the minority: darker than the ground if the mean is below it
    if rng.random() < 0.2 + 0.3 * level:
        refl = _thermal_fade(refl, rng, level, med).astype(np.float32)
    if rng.random() < 0.3:
        refl = _fold(refl, rng, med).astype(np.float32)
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    u, v = xx / w - rng.uniform(0, 1), yy / h - rng.uniform(0, 1)
    refl = refl * (1.0 - rng.uniform(0.05, 0.25) * (u * u + v * v) / 2.0)

    m, (sh, sw), (c, si, tilt) = _homography(h, w, rng, level)
    m_inv = np.linalg.inv(m)
    sensor = _warp(refl, m_inv, sh, sw, SS, cv2.INTER_LINEAR)
    # The focus on one line across the page; the blur grows with the page's depth from it.
    su, sv = np.meshgrid(np.arange(sw, dtype=np.float64), np.arange(sh, dtype=np.float64))
    den = m_inv[2, 0] * su + m_inv[2, 1] * sv + m_inv[2, 2]
    px = (m_inv[0, 0] * su + m_inv[0, 1] * sv + m_inv[0, 2]) / den
    py = (m_inv[1, 0] * su + m_inv[1, 1] * sv + m_inv[1, 2]) / den
    depth = ((px - w / 2) * c + (py - h / 2) * si) / max(h, w)
    focus = rng.uniform(-0.3, 0.3)
    radius = (0.2 + (DEFOCUS[0] + DEFOCUS[1] * level * rng.uniform(0.5, 1.0)) * np.sin(tilt) * 2.0 *
              np.abs(depth - focus)).astype(np.float32)
    exposure = rng.uniform(0.7, 0.95) / max(float(np.percentile(refl, 95)), 0.05)
    optical = _lens(sensor * exposure, radius, rng, level)
    lin, white = _sensor(optical, rng, level)

    # ISP.
    lin = lin.astype(np.float32)
    med3 = cv2.medianBlur(np.clip(lin * 255, 0, 255).astype(np.uint8), 3).astype(np.float32) / 255.0
    lin = np.where(lin - med3 > 0.25, med3, lin)  # hot pixels
    lin = _atrous_denoise(lin, white, rng, level).astype(np.float32)
    # The auto exposure meters the ground (the frame's median) to where the page has it, a little
    # off; the L* encoding and an S-shaped contrast curve.
    aim = np.clip(float(np.median(page_u8)) / 255.0 * float(np.exp(rng.normal(0, 0.05))), 0.02, 0.99)
    lin = lin * float(_lstar_decode(aim)) / max(float(np.median(lin)), 1e-3)
    y = _lstar_encode(np.clip(lin, 0, None)).astype(np.float32)
    y = y + rng.uniform(0.0, 0.4) * (y * y * (3 - 2 * y) - y)
    y = _richardson_lucy(np.clip(y, 0, 1).astype(np.float32), rng)
    stored = _codec(np.clip(np.rint(255.0 * y), 0, 255).astype(np.uint8), rng, level)

    # The scanner app: the page's corners, a bicubic warp to its working page, its filter, a bilinear upscale.
    app = APP[0] - APP[1] * level * rng.uniform(0.5, 1.0)
    hw, ww = max(8, int(round(h * app))), max(8, int(round(w * app)))
    to_page = np.diag([w / ww, h / hw, 1.0]) @ np.array([[1, 0, 0.5], [0, 1, 0.5], [0, 0, 1]])
    to_page = np.array([[1, 0, -0.5], [0, 1, -0.5], [0, 0, 1]]) @ to_page  # working pixel centre -> page pixel
    work = _warp(stored.astype(np.float32), m @ to_page, hw, ww, 1, cv2.INTER_CUBIC)
    work = _document_filter(work, rng, dark_ink)
    out = cv2.resize(np.clip(work, 0, 255).astype(np.float32), (w, h), interpolation=cv2.INTER_LINEAR)
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)
