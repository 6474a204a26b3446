"""An eighth model of a phone photographing a page ("h"): the page is a slide thrown by a
single-chip DLP projector onto a meeting room's matte screen, photographed from a seat off to
the side with the phone's wide-angle camera, sent on through a chat app, and rectified by the
recipient's scanner app. For validation only (no training uses it).

Written apart from the seven others (degrade.py a, capture.py b, bayer_phone.py c,
phone_burst.py d, document_scan_phone.py e, lowlight_fixed_focus_phone.py f,
tele_receipt_scan_phone.py g), from other physics and other code:

- scene: the page's luma decoded with the sRGB curve is what the projector is asked to show.
  The projector's lens blurs it a little on the screen; its lamp leaves a hot spot (the
  light falls off from a point off the screen's centre), the room's lights that were left on
  add a veil of the same level over ink and ground (the black level of a projection), and
  the screen's matte coating a fixed, spatially correlated grain of its gain;
- the projector's colour wheel: one chip shows red, green, blue and a clear segment one
  after another; the camera's rolling shutter exposes each row over its own stretch of the
  wheel's turn, so each colour channel of the sensor carries horizontal bands (in the
  sensor's rows, not the page's) whose depth depends on how far the exposure is from a whole
  number of turns;
- geometry: a pinhole camera in a seat to the side of and below the screen (yaw 10 ... 30
  degrees, pitch 3 ... 18, a small roll): a true perspective (the far side of the page is
  sampled more coarsely than the near side), seen through a wide-angle lens with barrel
  distortion (radial, k1 and k2); a rolling-shutter skew of the hand's drift (a shear of the
  rows) and a short straight motion blur;
- lens: a wide angle's field-dependent astigmatism: an elliptical Gaussian spread whose two
  widths (along the radius and across it) grow apart with the square of the distance from
  the axis, oriented along the radius; a per-pixel blend (weights summing to one) of a stack
  of oriented kernels; rendered on a grid of 2 x 2 samples a pixel, then each pixel's area;
- sensor: an RGGB Bayer mosaic whose colours see the projector's white with their own
  sensitivities, phase-detection pixels (half-shielded blue sites on a 16 x 16 lattice, half
  the light each) that the ISP patches, Poisson shot noise in a dim room, Gaussian read
  noise, a black level and a 12-bit converter;
- ISP: the phase-detection sites replaced by their same-colour neighbours (or, on edges,
  their gain-corrected value), demosaicking by Hamilton-Adams green interpolation and
  bilinear colour differences, white balance and a colour matrix, total-variation (Chambolle)
  denoising on the variance-stabilised luma, the lens distortion undone by a bilinear
  resampling from the lens profile, local tone mapping (the log luminance's large-scale base
  compressed, its detail kept), an sRGB curve, a two-scale detail boost (differences of
  Gaussians) with a soft shoulder in place of a clip; the camera's JPEG with its own
  quantisation tables (a phone's high quality);
- the chat app: the whole photo scaled down by area averaging to the app's size and encoded
  again as a JPEG of lower quality (the second JPEG's blocks do not line up with the first's);
- the scanner app: the slide's four corners found on the received photo (exactly: the page
  stays registered), the photo warped back to the page's size by bicubic interpolation.

    phone_capture(page_u8, rng, level=None) -> uint8 luma, same size as page_u8 (grey).
        level in [0, 1] sets the severity (None: drawn uniformly); every other choice is
        drawn from rng (a numpy.random.Generator). Its severity (SCALE ... ASTIG) was set on
        text_val.py's 120 degraded pages alone (level 0.2 ... 1), before any model was
        measured on it: Tesseract reads 13.9 % of the characters wrong (7.5 % at levels below
        0.4, 13.3 % from 0.4 to 0.6, 11.2 % from 0.6 to 0.8, 26.0 % above 0.8; with a noise of
        one level 14.0 %). The photo stays registered with
        the page: a least-squares fit of the shift finds a median of 0.03 px and at most
        0.24 px over the 120 pages (the lens profile's small error at the corners).

`python3 projected_slide_chat_phone.py [N]` prints, for N of text_val.py's pages, the
sub-pixel shift between each degraded page and its clean page (a least-squares fit).
"""

import io

import cv2
import numpy as np
from PIL import Image
from skimage.restoration import denoise_tv_chambolle

# Severity of the level's draws (set on text_val.py's degraded pages alone).
SCALE = (1.05, 0.83)  # sensor pixels per page pixel at the page's centre, level 0 -> 1
VEIL = (0.005, 0.06)  # the room's light on the screen, a share of the projector's white
ELECTRONS = (2400.0, 240.0)  # electrons at the screen's white (dim room)
CHAT = (1.0, 0.86)  # the chat app's scale of the photo
CHAT_Q = (88, 58)  # the chat app's JPEG quality
ASTIG = (0.1, 0.5)  # extra spread at the frame's corner (sensor px), level 0 -> 1

# The luminance (for the sensor's R, G, B) of the colour wheel's segments and their shares of
# a turn: red, green, blue, clear.
_WHEEL = ((0.30, (1.0, 0.08, 0.02)), (0.30, (0.06, 1.0, 0.10)), (0.25, (0.02, 0.10, 1.0)),
          (0.15, (0.9, 0.9, 0.9)))

# The standard luminance quantisation table (ITU T.81 Annex K), in natural order; the camera
# reshapes it with a flatter high-frequency tail, as phones do at high quality.
_K_LUMA = np.array([
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99], float).reshape(8, 8)


def _lerp(pair, t):
    return pair[0] + (pair[1] - pair[0]) * t


def _srgb_decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def _srgb_encode(v):
    v = np.clip(v, 0.0, None)
    return np.where(v <= 0.0031308, v * 12.92, 1.055 * np.power(v, 1 / 2.4) - 0.055)


def _smooth_noise(shape, rng, sigma):
    n = cv2.GaussianBlur(rng.standard_normal(shape).astype(np.float32), (0, 0), sigma)
    return n / max(1e-6, float(n.std()))


def _screen(page, rng, veil, level):
    """The light coming off the screen (linear, 1 = the projector's white at the hot spot)."""
    h, w = page.shape
    lin = _srgb_decode(page.astype(np.float32) / 255.0)
    lin = cv2.GaussianBlur(lin, (0, 0), float(rng.uniform(0.25, 0.45 + 0.2 * level)))
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    cx, cy = w * rng.uniform(0.3, 0.7), h * rng.uniform(0.2, 0.8)
    d2 = ((x - cx) ** 2 + (y - cy) ** 2) / float(w * w + h * h)
    hot = 1.0 / (1.0 + rng.uniform(0.4, 1.6) * d2)  # the lamp's fall-off from its hot spot
    grain = 1.0 + rng.uniform(0.005, 0.02) * _smooth_noise((h, w), rng, rng.uniform(0.7, 1.5))
    return (lin * hot * grain + veil).astype(np.float32)


def _camera(page_shape, rng, scale):
    """Page -> undistorted sensor homography, the sensor's size and the lens's (k1, k2)."""
    h, w = page_shape
    yaw = np.radians(rng.uniform(10, 30)) * rng.choice([-1, 1])
    pitch = np.radians(rng.uniform(3, 18))
    roll = np.radians(rng.normal(0, 2.0))
    cy_, sy_ = np.cos(yaw), np.sin(yaw)
    cp, sp = np.cos(pitch), np.sin(pitch)
    cr, sr = np.cos(roll), np.sin(roll)
    rot = (np.array([[cr, -sr, 0], [sr, cr, 0], [0, 0, 1]]) @ np.array([[1, 0, 0], [0, cp, -sp], [0, sp, cp]])
           @ np.array([[cy_, 0, sy_], [0, 1, 0], [-sy_, 0, cy_]]))
    dist = rng.uniform(1.3, 2.4) * max(w, h)  # camera distance from the page's centre
    corners = np.array([[0, 0], [w, 0], [w, h], [0, h]], float) - [w / 2, h / 2]
    pts3 = np.c_[corners, np.zeros(4)] @ rot.T + [0, 0, dist]
    proj = pts3[:, :2] / pts3[:, 2:3] * dist
    m = cv2.getPerspectiveTransform((corners + [w / 2, h / 2]).astype(np.float32), proj.astype(np.float32))
    # Scale so that the page's centre is sampled at `scale` sensor pixels a page pixel.
    cxy = np.array([w / 2, h / 2])
    jac = np.zeros((2, 2))
    for k, e in enumerate(np.eye(2) * 0.5):
        a = cv2.perspectiveTransform(np.array([[cxy + e]], np.float32), m)[0, 0]
        b = cv2.perspectiveTransform(np.array([[cxy - e]], np.float32), m)[0, 0]
        jac[:, k] = a - b
    m[:2] *= scale / np.sqrt(abs(np.linalg.det(jac)))
    # The rolling shutter's skew: rows read later have drifted sideways with the hand.
    skew = rng.normal(0, 0.02)
    m = np.array([[1, skew, 0], [0, 1, 0], [0, 0, 1.0]]) @ m
    quad = cv2.perspectiveTransform(np.array([[[0, 0], [w, 0], [w, h], [0, h]]], np.float32), m)[0]
    margin = rng.uniform(0.04, 0.14) * (quad.max(0) - quad.min(0)) + 4
    lo = quad.min(0) - margin
    m = np.array([[1, 0, -lo[0]], [0, 1, -lo[1]], [0, 0, 1.0]]) @ m
    size = np.ceil(quad.max(0) + margin - lo).astype(int)
    k1 = -rng.uniform(0.03, 0.10)
    k2 = rng.uniform(0.0, 0.4) * k1 * k1 * 4
    return m, (int(size[0]), int(size[1])), (k1, k2)


def _distort(u, v, centre, norm, k):
    """Undistorted sensor point -> the point where the wide lens puts it (barrel)."""
    du, dv = (u - centre[0]) / norm, (v - centre[1]) / norm
    r2 = du * du + dv * dv
    f = 1 + k[0] * r2 + k[1] * r2 * r2
    return centre[0] + du * f * norm, centre[1] + dv * f * norm


def _undistort(x, y, centre, norm, k):
    """Inverse of _distort by fixed-point iteration."""
    dx, dy = (x - centre[0]) / norm, (y - centre[1]) / norm
    ux, uy = dx.copy(), dy.copy()
    for _ in range(8):
        r2 = ux * ux + uy * uy
        f = 1 + k[0] * r2 + k[1] * r2 * r2
        ux, uy = dx / f, dy / f
    return centre[0] + ux * norm, centre[1] + uy * norm


def _ellipse(sr, st, angle, motion):
    """An elliptical Gaussian (widths sr along `angle`, st across it) convolved with a straight motion."""
    r = int(np.ceil(3.2 * max(sr, st) + abs(motion[0]) + abs(motion[1]))) + 1
    y, x = np.mgrid[-r:r + 1, -r:r + 1].astype(np.float64)
    ca, sa = np.cos(angle), np.sin(angle)
    a, b = x * ca + y * sa, -x * sa + y * ca
    g = np.exp(-0.5 * ((a / sr) ** 2 + (b / st) ** 2))
    if abs(motion[0]) + abs(motion[1]) > 0.3:
        line = np.zeros_like(g)
        n = 9
        for t in np.linspace(-0.5, 0.5, n):
            px, py = r + t * motion[0], r + t * motion[1]
            ix, iy = int(np.floor(px)), int(np.floor(py))
            fx, fy = px - ix, py - iy
            for oy, ox, wgt in ((0, 0, (1 - fx) * (1 - fy)), (0, 1, fx * (1 - fy)), (1, 0, (1 - fx) * fy),
                                (1, 1, fx * fy)):
                line[iy + oy, ix + ox] += wgt / n
        g = cv2.filter2D(g, -1, line, borderType=cv2.BORDER_CONSTANT)
    return (g / g.sum()).astype(np.float32)


def _lens(img, centre, norm, sigma0, astig, motion):
    """Field-dependent astigmatic blur on the sample grid (units: samples). A stack of oriented
    elliptical kernels at field radii 0, 0.6 and 1, blended per pixel with weights summing to 1."""
    h, w = img.shape
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    dx, dy = (x - centre[0]) / norm, (y - centre[1]) / norm
    rho = np.minimum(np.sqrt(dx * dx + dy * dy), 1.0)
    theta = np.mod(np.arctan2(dy, dx), np.pi)
    radii, angles = (0.0, 0.6, 1.0), np.arange(4) * np.pi / 4
    out = np.zeros_like(img)
    wsum = np.zeros_like(img)
    base = cv2.filter2D(img, -1, _ellipse(sigma0, sigma0, 0.0, motion), borderType=cv2.BORDER_REFLECT)
    for ri, rr in enumerate(radii):
        # Linear weights in the field radius (hat functions on the radii).
        if ri == 0:
            wr = np.clip(1 - rho / radii[1], 0, 1)
            out += wr * base
            wsum += wr
            continue
        lo, hi = radii[ri - 1], radii[ri + 1] if ri + 1 < len(radii) else None
        wr = np.clip((rho - lo) / (rr - lo), 0, 1)
        if hi is not None:
            wr = np.minimum(wr, np.clip((hi - rho) / (hi - rr), 0, 1))
        spread = astig * rr * rr
        sr, st = sigma0 + spread * 0.25, sigma0 + spread  # the tangential focus is the worse one
        for ai, ang in enumerate(angles):
            d = np.abs(np.mod(theta - ang + np.pi / 2, np.pi) - np.pi / 2)  # angular distance mod pi
            wa = np.clip(1 - d / (np.pi / 4), 0, 1)
            wgt = wr * wa
            if wgt.max() <= 0:
                continue
            out += wgt * cv2.filter2D(img, -1, _ellipse(sr, st, ang, motion), borderType=cv2.BORDER_REFLECT)
            wsum += wgt
    return out / np.maximum(wsum, 1e-6)


def _wheel_bands(rows, rng):
    """Per sensor row and colour: the mean light of the colour wheel over that row's exposure."""
    steps = 2048
    phase = np.zeros((steps, 3))
    start = 0
    for share, lum in _WHEEL:
        n = int(round(share * steps))
        phase[start:start + n] = lum
        start += n
    phase[start:] = _WHEEL[-1][1]
    phase /= phase.mean(0)
    turns = rng.uniform(1.3, 5.0)  # the exposure, in turns of the wheel
    turns = np.floor(turns) + rng.uniform(0.15, 0.85)
    rows_per_turn = rng.uniform(60, 400)
    reps = int(turns) + int(rows / rows_per_turn) + 4  # whole turns the last row's window reaches
    cum = np.vstack([np.zeros((1, 3)), np.cumsum(np.tile(phase, (reps, 1)), 0)])
    t0 = rng.uniform(0, 1) + np.arange(rows) / rows_per_turn
    a = np.floor(t0 * steps).astype(int)
    b = np.floor((t0 + turns) * steps).astype(int)
    return ((cum[b] - cum[a]) / np.maximum(1, b - a)[:, None]).astype(np.float32)


def _hamilton_adams(raw):
    """RGGB mosaic -> RGB: green by Hamilton-Adams (gradient-steered, Laplacian-corrected), red
    and blue by bilinear interpolation of their differences from green."""
    h, w = raw.shape
    p = np.pad(raw, 2, mode="reflect").astype(np.float32)
    c = p[2:-2, 2:-2]
    l1, r1 = p[2:-2, 1:-3], p[2:-2, 3:-1]
    u1, d1 = p[1:-3, 2:-2], p[3:-1, 2:-2]
    l2, r2 = p[2:-2, 0:-4], p[2:-2, 4:]
    u2, d2 = p[0:-4, 2:-2], p[4:, 2:-2]
    gh = (l1 + r1) / 2 + (2 * c - l2 - r2) / 4
    gv = (u1 + d1) / 2 + (2 * c - u2 - d2) / 4
    dh = np.abs(l1 - r1) + np.abs(2 * c - l2 - r2)
    dv = np.abs(u1 - d1) + np.abs(2 * c - u2 - d2)
    gi = np.where(dh < dv, gh, np.where(dv < dh, gv, (gh + gv) / 2))
    yy, xx = np.mgrid[0:h, 0:w]
    red = (yy % 2 == 0) & (xx % 2 == 0)
    blue = (yy % 2 == 1) & (xx % 2 == 1)
    green = ~(red | blue)
    g = np.where(green, raw, gi).astype(np.float32)
    k = np.array([[0.25, 0.5, 0.25], [0.5, 1.0, 0.5], [0.25, 0.5, 0.25]], np.float32)
    out = []
    for mask in (red, blue):
        diff = np.where(mask, raw - g, 0).astype(np.float32)
        num = cv2.filter2D(diff, -1, k, borderType=cv2.BORDER_REFLECT)
        den = cv2.filter2D(mask.astype(np.float32), -1, k, borderType=cv2.BORDER_REFLECT)
        out.append(g + num / den)
    return np.dstack([out[0], g, out[1]])


def _pdaf_sites(shape, rng):
    """Half-shielded blue sites on a 16 x 16 lattice (rows and columns of the mosaic)."""
    h, w = shape
    oy, ox = 2 * int(rng.integers(1, 8)) + 1, 2 * int(rng.integers(1, 8)) + 1
    ys, xs = np.meshgrid(np.arange(oy, h - 2, 16), np.arange(ox, w - 2, 16), indexing="ij")
    return ys.ravel(), xs.ravel()


def _pdaf_patch(raw, ys, xs):
    """The ISP's repair: the mean of the four blue neighbours, or on an edge the site's own
    value with the shield's gain undone."""
    nb = np.stack([raw[ys - 2, xs], raw[ys + 2, xs], raw[ys, xs - 2], raw[ys, xs + 2]])
    interp = nb.mean(0)
    edge = (nb.max(0) - nb.min(0)) > 0.25 * (np.abs(interp) + 0.02)
    raw[ys, xs] = np.where(edge, raw[ys, xs] * 2.0, interp)


def _tone_map(y, rng, strength, white):
    """Local tone mapping on linear luma: the large-scale base of log luminance compressed
    towards the exposure's white (the highlights kept, the shadows lifted)."""
    logy = np.log(np.maximum(y, 1e-4)).astype(np.float32)
    s = max(y.shape) * rng.uniform(0.05, 0.12)
    base = cv2.GaussianBlur(logy, (0, 0), s)
    key = np.float32(np.log(white))
    return np.exp(key + (base - key) * strength + (logy - base))


def _detail_boost(v, rng, level):
    """Two-scale difference-of-Gaussians boost with a soft shoulder (display units 0..1)."""
    s1, s2 = rng.uniform(0.7, 1.2), rng.uniform(2.0, 3.5)
    g1, g2 = rng.uniform(0.5, 1.4) * (0.6 + 0.6 * level), rng.uniform(0.2, 0.6)
    b1 = cv2.GaussianBlur(v, (0, 0), s1)
    b2 = cv2.GaussianBlur(v, (0, 0), s2)
    out = v + g1 * (v - b1) + g2 * (b1 - b2)
    # A soft shoulder above 0.85 and below 0.08 in place of a hard clip.
    hi, lo = 0.85, 0.08
    out = np.where(out > hi, hi + (1 - hi) * np.tanh((out - hi) / (1 - hi)), out)
    out = np.where(out < lo, lo * np.exp((out - lo) / lo), out)
    return out


def _jpeg(img_u8, quality=None, qtable=None):
    buf = io.BytesIO()
    if qtable is not None:
        Image.fromarray(img_u8).save(buf, format="JPEG", qtables=[qtable], subsampling=0)
    else:
        Image.fromarray(img_u8).save(buf, format="JPEG", quality=int(quality), subsampling=2)
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("L"))


def _camera_table(rng):
    """A phone's own high-quality table: Annex K flattened towards high frequencies and scaled."""
    i, j = np.mgrid[0:8, 0:8]
    tilt = 1.0 - rng.uniform(0.2, 0.45) * (i + j) / 14.0
    t = np.clip(np.rint(_K_LUMA * tilt * rng.uniform(0.10, 0.22)), 1, 255).astype(int)
    return [int(x) for x in t.ravel()]


def phone_capture(page_u8, rng, level=None):
    page = np.asarray(page_u8)
    if page.ndim != 2:
        raise ValueError("phone_capture takes a grey page (H x W)")
    level = float(rng.uniform(0, 1) if level is None else np.clip(level, 0, 1))
    h, w = page.shape
    veil = _lerp(VEIL, level) * rng.uniform(0.6, 1.2)
    screen = _screen(page, rng, veil, level)
    scale = _lerp(SCALE, level) * rng.uniform(0.92, 1.08)
    m, (sw, sh), k = _camera(page.shape, rng, scale)
    centre = (sw / 2 + rng.normal(0, 0.02) * sw, sh / 2 + rng.normal(0, 0.02) * sh)
    norm = 0.5 * np.hypot(sw, sh)

    # The sensor's 2 x 2 sample grid (distorted coordinates) -> page points.
    ss = 2
    sy, sx = np.mgrid[0:sh * ss, 0:sw * ss].astype(np.float64)
    sx, sy = (sx + 0.5) / ss - 0.5, (sy + 0.5) / ss - 0.5
    ux, uy = _undistort(sx, sy, centre, norm, k)
    minv = np.linalg.inv(m)
    den = minv[2, 0] * ux + minv[2, 1] * uy + minv[2, 2]
    px = ((minv[0, 0] * ux + minv[0, 1] * uy + minv[0, 2]) / den).astype(np.float32)
    py = ((minv[1, 0] * ux + minv[1, 1] * uy + minv[1, 2]) / den).astype(np.float32)
    room = veil * rng.uniform(0.15, 0.5)  # the room around the screen
    samples = cv2.remap(screen, px, py, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=float(room))

    ang = rng.uniform(0, 2 * np.pi)
    mlen = rng.uniform(0, 0.8) * ss * (0.5 + level)
    motion = (mlen * np.cos(ang), mlen * np.sin(ang))
    sigma0 = rng.uniform(0.3, 0.5) * ss
    astig = _lerp(ASTIG, level) * rng.uniform(0.7, 1.2) * ss
    samples = _lens(samples, (centre[0] * ss + 0.5 * (ss - 1), centre[1] * ss + 0.5 * (ss - 1)), norm * ss,
                    sigma0, astig, motion)
    light = cv2.resize(samples, (sw, sh), interpolation=cv2.INTER_AREA)  # each pixel's area

    # The sensor: Bayer RGGB under the projector's white, the wheel's bands along its rows.
    sens = np.array([rng.uniform(0.45, 0.7), 1.0, rng.uniform(0.55, 0.85)], np.float32)
    bands = _wheel_bands(sh, rng)
    yy, xx = np.mgrid[0:sh, 0:sw]
    red = (yy % 2 == 0) & (xx % 2 == 0)
    blue = (yy % 2 == 1) & (xx % 2 == 1)
    chan = np.where(red, 0, np.where(blue, 2, 1))
    expose = rng.uniform(0.55, 0.8)  # the screen's white sits this far below the clip
    signal = light * expose * sens[chan] * bands[yy, chan]
    ys, xs = _pdaf_sites(signal.shape, rng)
    signal[ys, xs] *= 0.5
    full = _lerp(ELECTRONS, level) * rng.uniform(0.75, 1.3) / expose
    electrons = rng.poisson(np.clip(signal, 0, None) * full).astype(np.float32)
    read = rng.uniform(1.5, 3.5)
    dn = np.clip(np.rint((electrons + rng.normal(0, read, electrons.shape)) * 3900.0 / full + 64), 0, 4095)
    raw = ((dn - 64) / 3900.0).astype(np.float32)

    # ISP.
    _pdaf_patch(raw, ys, xs)
    rgb = _hamilton_adams(raw)
    wb = (1.0 / sens) * rng.uniform(0.96, 1.04, 3).astype(np.float32)
    rgb = rgb * wb
    off = rng.uniform(0.05, 0.2)
    ccm = np.array([[1 + 2 * off, -off, -off], [-off, 1 + 2 * off, -off], [-off, -off, 1 + 2 * off]], np.float32)
    rgb = rgb @ ccm.T
    y = (0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]) / expose
    # Total-variation denoising on the variance-stabilised luma (sqrt of electrons).
    st = np.sqrt(np.clip(y, 0, None) * full)
    tv = rng.uniform(0.2, 0.45) * (0.6 + 0.8 * level)
    st = denoise_tv_chambolle(st.astype(np.float32), weight=tv, channel_axis=None)
    y = (st * st / full).astype(np.float32)
    # The lens profile's correction (a slightly different unit of the same lens model).
    kc = (k[0] * rng.uniform(0.985, 1.015), k[1])
    gy, gx = np.mgrid[0:sh, 0:sw].astype(np.float64)
    dx, dy = _distort(gx, gy, centre, norm, kc)
    y = cv2.remap(y, dx.astype(np.float32), dy.astype(np.float32), cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
    # The exposure protects the highlights: the screen's white lands at 0.85 ... 1 of the output.
    y = y / (1.0 + veil) * rng.uniform(0.85, 1.0)
    y = _tone_map(y, rng, rng.uniform(0.8, 0.95), 0.9)
    v = _detail_boost(_srgb_encode(y).astype(np.float32), rng, level)
    photo = _jpeg(np.clip(np.rint(v * 255), 0, 255).astype(np.uint8), qtable=_camera_table(rng))

    # The chat app: scaled down by area and encoded again.
    cs = _lerp(CHAT, level) * rng.uniform(0.95, 1.05)
    cw, ch = max(16, int(round(sw * min(cs, 1.0)))), max(16, int(round(sh * min(cs, 1.0))))
    small = cv2.resize(photo, (cw, ch), interpolation=cv2.INTER_AREA) if (cw, ch) != (sw, sh) else photo
    small = _jpeg(small, quality=_lerp(CHAT_Q, level) + rng.uniform(-4, 4))

    # The scanner app: page pixel -> undistorted sensor -> the chat copy's pixel, bicubic.
    gy, gx = np.mgrid[0:h, 0:w].astype(np.float64)
    den = m[2, 0] * gx + m[2, 1] * gy + m[2, 2]
    ux = (m[0, 0] * gx + m[0, 1] * gy + m[0, 2]) / den
    uy = (m[1, 0] * gx + m[1, 1] * gy + m[1, 2]) / den
    fx, fy = cw / sw, ch / sh
    mx = ((ux + 0.5) * fx - 0.5).astype(np.float32)
    my = ((uy + 0.5) * fy - 0.5).astype(np.float32)
    out = cv2.remap(small.astype(np.float32), mx, my, cv2.INTER_CUBIC, borderMode=cv2.BORDER_REPLICATE)
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def _shift(clean, deg):
    """Least-squares sub-pixel shift (dx, dy) of deg against clean, after matching their levels."""
    a = clean.astype(np.float64)
    b = deg.astype(np.float64)
    a = (a - a.mean()) / max(1e-6, a.std())
    b = (b - b.mean()) / max(1e-6, b.std())
    ab = cv2.GaussianBlur(a, (0, 0), 1.5)
    bb = cv2.GaussianBlur(b, (0, 0), 1.5)
    gx = np.gradient(ab, axis=1)
    gy = np.gradient(ab, axis=0)
    s = (slice(8, -8), slice(8, -8))
    A = np.stack([gx[s].ravel(), gy[s].ravel(), ab[s].ravel(), np.ones(ab[s].size)], 1)
    sol = np.linalg.lstsq(A, bb[s].ravel(), rcond=None)[0]
    return -sol[0] / max(1e-6, sol[2]), -sol[1] / max(1e-6, sol[2])


if __name__ == "__main__":
    import sys
    import text_val

    n = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    text_val.GENERATORS["h"] = phone_capture
    worst = 0.0
    for p in text_val.val_pages(n, ("h",)):
        dx, dy = _shift(p.clean, p.degraded["h"])
        worst = max(worst, np.hypot(dx, dy))
        print(f"{p.name} level {p.level:.2f}: shift {dx:+.3f} {dy:+.3f} px", flush=True)
    print(f"largest shift {worst:.3f} px")
