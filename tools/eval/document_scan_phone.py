"""A fifth model of a phone photographing a page ("e"): a document-scanning mode, the phone
held at an angle over a lit sheet. Written for validation; train.py's phone_e_p draws a share
of a trial's pages from it (tools/eval/tele_receipt_scan_phone.py, "g", is the one no
training sees).

Written apart from degrade.py (a), capture.py (b), bayer_phone.py (c) and phone_burst.py
(d), with other physics and other code:

- scene: the page's luma decoded with the BT.709 transfer curve as reflectance, lit by a
  lamp at a finite height (the shape of a point source's irradiance on a plane, the cube of
  the cosine over the distance squared, its fall across the page scaled to 5 ... 35 %) and,
  in a third of the shots, the soft shadow of the hand or the phone (a blurred edge of a
  half-plane, 10 ... 30 % darker); the light's colour follows a colour temperature;
- geometry: a pinhole camera over the page, pitched, yawed and rolled, at a distance that
  sets the magnification (the capture scale) at the page's centre; the sheet is bent as a
  cylinder (lifted towards the lens in its middle), so the map is not a homography; each
  sensor pixel finds its page point by a fixed-point iteration around the plane's inverse
  homography, and integrates the page over its area (3 x 3 samples);
- lens: depth of field. The focus is on one point of the page; every other point lies at
  another distance (the tilt, the bend), and its blur circle grows with the difference of
  the inverse distances. The PSF is a Gaussian core of that width plus a wide halo of
  scattered light; the field-varying blur is a per-pixel blend of a stack of blurs;
- sensor: a Quad-Bayer mosaic (2 x 2 cells of one colour), Poisson shot noise on the
  electrons drawn as such, a photo-response non-uniformity, Gaussian read noise, a fixed
  offset per column, a 10-bit converter;
- ISP: in low light (the highest levels) the 2 x 2 cells are binned into a Bayer mosaic of
  half the resolution, otherwise a remosaic gives the full Bayer mosaic but for up to 30 % of
  the error of the cheap one, pixel swaps that move each sample by up to one pixel; the mosaic is demosaicked by gradient-corrected linear interpolation (5 x 5
  kernels); a grey-world white balance; the "document" processing on the luma: the paper's
  unevenness divided out against a median background, an S-shaped contrast curve that clips
  paper towards white, a strong edge-stopping diffusion denoiser, sharpening at two scales
  (a wide one that leaves halos); JPEG 2000 at 2 ... 0.9 bits a sample (wavelet ringing and
  smearing, no blocks) or, in a fifth of the shots, JPEG;
- the app's rectification: the processed photo brought back to the page's grid through the
  exact forward map but for a small error of its corner estimate, by bilinear, bicubic or
  Lanczos interpolation.

    phone_capture(page_u8, rng, level=None, exact=False) -> uint8 luma, same size as page_u8 (grey).
        level in [0, 1] sets the severity (None: drawn uniformly); every other choice is
        drawn from rng (a numpy.random.Generator). exact: the rectification through the exact
        forward map, without the corner estimate's error (the same draws otherwise), for
        training pairs that are registered with their page. Calibrated on text_val.py's pages (level
        0.2 ... 1): on 60 of them Tesseract reads 13 % of the characters wrong, 1 % at levels
        below 0.4, 9 % from 0.4 to 0.8, 41 % above 0.8.
"""

import cv2
import numpy as np

SUB = 3  # page samples per sensor pixel and axis (the pixel's area)
BLUR = (0.3, 0.3)  # the lens's own blur (Gaussian sigma, sensor pixels): base + level * up to this
DOF = (2.0, 5.0)  # blur circle per relative difference of the inverse distances, times level
SCALE = (0.92, 0.22)  # capture scale: 0.92 down to 0.7 at level 1
QUAD = np.array([[0, 0, 1, 1], [0, 0, 1, 1], [1, 1, 2, 2], [1, 1, 2, 2]])  # R, G, B in a 4 x 4 tile


def _bt709_decode(v):
    return np.where(v < 0.081, v / 4.5, ((v + 0.099) / 1.099) ** (1 / 0.45))


def _rotation(pitch, yaw, roll):
    cx, sx, cy, sy, cz, sz = np.cos(pitch), np.sin(pitch), np.cos(yaw), np.sin(yaw), np.cos(roll), np.sin(roll)
    rx = np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rz = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    return rz @ ry @ rx


class _Camera:
    """Page point (x, y) in page pixels -> sensor point (u, v) and its distance from the lens."""

    def __init__(self, h, w, rng, level, scale):
        tilt = np.radians(4 + 22 * level * rng.random())
        self.rot = _rotation(tilt * rng.choice([-1, 1]) * rng.uniform(0.6, 1), tilt * rng.uniform(-0.6, 0.6),
                             np.radians(rng.uniform(-3, 3)))
        self.c = np.array([w / 2.0, h / 2.0])
        self.f = rng.uniform(0.9, 1.4) * max(h, w) * scale  # a phone's wide lens: ~60 ... 80 degrees across
        self.dist = self.f / scale
        self.bend = max(h, w) * rng.uniform(0.0, 0.03) * level * (rng.random() < 0.6)
        self.half_w = w / 2.0
        self.offset = np.zeros(2)
        u, v, _ = self.forward(np.array([0, w, w, 0], float), np.array([0, 0, h, h], float))
        self.offset = np.array([4 - u.min(), 4 - v.min()])
        self.size = (int(np.ceil(v.max() - v.min() + 8)), int(np.ceil(u.max() - u.min() + 8)))
        self.hom = self._plane_homography()

    def _lift(self, x):
        return self.bend * np.clip(1 - ((x - self.c[0]) / self.half_w) ** 2, 0, None)

    def forward(self, x, y):
        p = np.stack([x - self.c[0], y - self.c[1], -self._lift(x)])
        q = np.tensordot(self.rot, p, axes=1)
        z = q[2] + self.dist
        return self.f * q[0] / z + self.offset[0], self.f * q[1] / z + self.offset[1], z

    def _plane_homography(self):
        r = self.rot
        k = np.array([[self.f, 0, self.offset[0]], [0, self.f, self.offset[1]], [0, 0, 1]])
        t = np.array([[1, 0, -self.c[0]], [0, 1, -self.c[1]], [0, 0, 1]])
        return k @ np.column_stack([r[:, 0], r[:, 1], [0, 0, self.dist]]) @ t

    def inverse(self, u, v):
        """Sensor point -> page point: the plane's inverse, then the bend by a fixed point."""
        hinv = np.linalg.inv(self.hom)

        def plane(a, b):
            d = hinv[2, 0] * a + hinv[2, 1] * b + hinv[2, 2]
            return (hinv[0, 0] * a + hinv[0, 1] * b + hinv[0, 2]) / d, (hinv[1, 0] * a + hinv[1, 1] * b + hinv[1, 2]) / d

        x0, y0 = plane(u, v)
        x, y = x0.copy(), y0.copy()
        for _ in range(4 if self.bend > 0 else 0):
            fu, fv, _ = self.forward(x, y)
            px, py = plane(fu, fv)
            x, y = x + (x0 - px), y + (y0 - py)
        return x, y


def _light(h, w, rng, level):
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    size = max(h, w)
    lx, ly = rng.uniform(-0.3, 1.3) * w, rng.uniform(-0.3, 1.3) * h
    height = size * rng.uniform(0.8, 2.5)
    e = (1 + ((xx - lx) ** 2 + (yy - ly) ** 2) / height ** 2) ** -1.5
    fall = (e.max() - e) / max(float(e.max() - e.min()), 1e-6)
    e = 1 - (rng.uniform(0.05, 0.15) + 0.2 * level * rng.random()) * fall  # up to 35 % darker at the far side
    if rng.random() < 0.35:
        a = rng.uniform(0, 2 * np.pi)
        d = (xx - w * rng.uniform(0.2, 0.8)) * np.cos(a) + (yy - h * rng.uniform(0.2, 0.8)) * np.sin(a)
        soft = size * rng.uniform(0.03, 0.12)
        e = e * (1 - rng.uniform(0.1, 0.3) * 0.5 * (1 + np.tanh(d / soft)))
    return e


def _blur_stack(img, sigmas, halo_share, halo_sigma):
    halo = cv2.GaussianBlur(img, (0, 0), halo_sigma)
    out = []
    for s in sigmas:
        core = cv2.GaussianBlur(img, (0, 0), s) if s > 0.05 else img
        out.append((1 - halo_share) * core + halo_share * halo)
    return out


def _depth_of_field(img, z, z_focus, level, rng, scale):
    """Blur circle (sensor pixels) ~ |1/z - 1/z_focus|: a Gaussian core of that width, a halo."""
    base = BLUR[0] + BLUR[1] * level * rng.uniform(0.5, 1.0)
    coc = base + rng.uniform(*DOF) * level * np.abs(1.0 / z - 1.0 / z_focus) * z_focus
    coc = np.clip(coc, 0.2, 3.0).astype(np.float32)
    sigmas = np.linspace(float(coc.min()), float(coc.max()) + 1e-3, 6)
    stack = _blur_stack(img, sigmas, rng.uniform(0.02, 0.06), 6 + 10 * scale)
    pos = (coc - sigmas[0]) / (sigmas[1] - sigmas[0])
    i = np.clip(pos.astype(int), 0, len(sigmas) - 2)
    t = pos - i
    out = np.zeros_like(img)
    for k in range(len(sigmas) - 1):
        m = i == k
        out[m] = (1 - t[m]) * stack[k][m] + t[m] * stack[k + 1][m]
    return out


def _demosaic(mosaic):
    """RGGB Bayer mosaic -> RGB by gradient-corrected linear interpolation (5 x 5 kernels)."""
    g_at_rb = np.array([[0, 0, -1, 0, 0], [0, 0, 2, 0, 0], [-1, 2, 4, 2, -1], [0, 0, 2, 0, 0], [0, 0, -1, 0, 0]]) / 8
    row = np.array([[0, 0, .5, 0, 0], [0, -1, 0, -1, 0], [-1, 4, 5, 4, -1], [0, -1, 0, -1, 0], [0, 0, .5, 0, 0]]) / 8
    col = row.T
    diag = np.array([[0, 0, -1.5, 0, 0], [0, 2, 0, 2, 0], [-1.5, 0, 6, 0, -1.5], [0, 2, 0, 2, 0], [0, 0, -1.5, 0, 0]]) / 8
    f = {n: cv2.filter2D(mosaic, -1, k.astype(np.float32), borderType=cv2.BORDER_REFLECT)
         for n, k in (("g", g_at_rb), ("row", row), ("col", col), ("diag", diag))}
    h, w = mosaic.shape
    yy, xx = np.mgrid[:h, :w]
    r_site, b_site = (yy % 2 == 0) & (xx % 2 == 0), (yy % 2 == 1) & (xx % 2 == 1)
    g_rrow, g_brow = (yy % 2 == 0) & (xx % 2 == 1), (yy % 2 == 1) & (xx % 2 == 0)
    r = np.select([r_site, g_rrow, g_brow, b_site], [mosaic, f["row"], f["col"], f["diag"]])
    g = np.where(r_site | b_site, f["g"], mosaic)
    b = np.select([b_site, g_brow, g_rrow, r_site], [mosaic, f["row"], f["col"], f["diag"]])
    return np.clip(np.stack([r, g, b], axis=-1), 0, None).astype(np.float32)


def _expose(signal, rng, white_e, column):
    """Linear signal (1 = white) -> electrons with shot noise, PRNU, read noise, a column
    offset -> a 10-bit converter (black level 64, white at 964) -> black-subtracted, 1 = white."""
    e = rng.poisson(np.clip(signal * (1 + rng.normal(0, 0.01, signal.shape)) * white_e, 0, None)).astype(np.float32)
    e += rng.normal(0, rng.uniform(1.5, 4.0), e.shape) + column[:, :signal.shape[1]]
    return ((np.clip(np.rint(e / white_e * 900 + 64), 0, 1023) - 64) / 900).astype(np.float32)


def _swap_to_bayer(q):
    """The cheap remosaic: columns 1, 2 and rows 1, 2 of each 4 x 4 tile swapped turn the
    Quad-Bayer samples into an RGGB layout, each moved by up to one pixel."""
    b = q.copy()
    b[:, 1::4], b[:, 2::4] = q[:, 2::4], q[:, 1::4]
    s = b.copy()
    s[1::4], s[2::4] = b[2::4], b[1::4]
    return s


def _sensor(lin_rgb, rng, level):
    """Quad-Bayer exposure -> demosaicked linear RGB at the sensor's resolution."""
    h, w, _ = lin_rgb.shape
    h4, w4 = h - h % 4, w - w % 4
    lin_rgb = lin_rgb[:h4, :w4]
    quad = np.take_along_axis(lin_rgb, np.tile(QUAD, (h4 // 4, w4 // 4))[..., None], axis=2)[..., 0]
    white_e = 6000 * (0.15 + 0.85 * (1 - level) ** 2) * rng.uniform(0.6, 1.0)  # electrons at white
    column = rng.normal(0, rng.uniform(0.3, 1.5), (1, w4)).astype(np.float32)
    if level > 0.9 and rng.random() < 0.3:  # low light: 2 x 2 cells binned, a Bayer of half the size
        raw = _expose(quad, rng, white_e, column)
        rgb = _demosaic(raw.reshape(h4 // 2, 2, w4 // 2, 2).mean(axis=(1, 3)))
        return cv2.resize(rgb, (w4, h4), interpolation=cv2.INTER_LINEAR), (h4, w4)
    # Full resolution: the remosaic gives the Bayer samples but for a share of the swap's error.
    bayer = np.take_along_axis(lin_rgb, np.tile(np.array([[0, 1], [1, 2]]), (h4 // 2, w4 // 2))[..., None],
                               axis=2)[..., 0]
    mixed = bayer + rng.uniform(0.0, 0.3) * (_swap_to_bayer(quad) - bayer)
    return _demosaic(_expose(mixed, rng, white_e, column)), (h4, w4)


def _diffuse(y, rng, level):
    """Edge-stopping diffusion (Perona-Malik, exponential conductance)."""
    kappa = rng.uniform(0.02, 0.05) * (0.6 + level)
    for _ in range(int(2 + 4 * level)):
        n = np.roll(y, 1, 0) - y
        s = np.roll(y, -1, 0) - y
        e = np.roll(y, -1, 1) - y
        w = np.roll(y, 1, 1) - y
        y = y + 0.2 * sum(d * np.exp(-(d / kappa) ** 2) for d in (n, s, e, w))
    return y


def _document_mode(rgb, rng, level, aim):
    """Linear RGB -> 8-bit luma; aim: the luma the exposure meters the page's median to."""
    white = rgb.reshape(-1, 3)
    bright = white[white.sum(1) >= np.quantile(white.sum(1), 0.5)]
    rgb = rgb * (bright.mean() / (bright.mean(0) * rng.uniform(0.96, 1.04, 3)))  # grey world on the bright half
    y = 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]
    y = np.clip(y, 0, None) ** (1 / 2.2)
    h, w = y.shape
    small = cv2.resize(y, (max(8, w // 8), max(8, h // 8)), interpolation=cv2.INTER_AREA)
    bg = cv2.GaussianBlur(cv2.medianBlur(small.astype(np.float32), 5), (0, 0), 2)
    bg = cv2.resize(bg, (w, h), interpolation=cv2.INTER_LINEAR)
    y = y * (np.median(bg) / np.maximum(bg, 1e-3)) ** rng.uniform(0.75, 1.0)  # the paper's shading divided out
    y = y * (aim / max(float(np.median(y)), 1e-3))
    lo, hi = np.quantile(y, [0.03, 0.97])
    m, c = 0.5 * (lo + hi), rng.uniform(1.0, 1.4) / max(float(hi - lo), 0.05)  # an S curve between ink and paper
    y = m + (hi - lo) * 0.5 * np.tanh(c * (y - m)) / np.tanh(0.5 * c * (hi - lo))
    y = y + (aim - float(np.median(y)))
    y = _diffuse(np.clip(y, 0, 1).astype(np.float32), rng, level)
    wide = cv2.GaussianBlur(y, (0, 0), rng.uniform(2.5, 5))
    fine = cv2.GaussianBlur(y, (0, 0), rng.uniform(0.7, 1.2))
    y = y + rng.uniform(0.2, 0.6) * (y - wide) + rng.uniform(0.2, 0.7) * (y - fine)
    return np.clip(np.rint(255 * y), 0, 255).astype(np.uint8)


def _compress(img, rng, level):
    if rng.random() < 0.8:
        ratio = int(1000 / rng.uniform(4, 4 + 5 * level))  # 8 bits to 2 ... 0.9 bits a sample
        ok, buf = cv2.imencode(".jp2", img, [cv2.IMWRITE_JPEG2000_COMPRESSION_X1000, ratio])
    else:
        ok, buf = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, int(90 - 40 * level * rng.random())])
    return cv2.imdecode(buf, cv2.IMREAD_GRAYSCALE) if ok else img


def phone_capture(page_u8, rng, level=None, exact=False):
    level = float(rng.uniform(0, 1) if level is None else level)
    page = page_u8.astype(np.float32) / 255.0
    h, w = page.shape
    scale = SCALE[0] - SCALE[1] * level * rng.uniform(0.7, 1.0)
    cam = _Camera(h, w, rng, level, scale)
    lit = _bt709_decode(page) * _light(h, w, rng, level) * rng.uniform(0.75, 0.95)

    # Sensor pixels sample the page over their area (SUB x SUB points each).
    sh, sw = cam.size
    sv, su = np.mgrid[:sh * SUB, :sw * SUB].astype(np.float64)
    px, py = cam.inverse((su + 0.5) / SUB - 0.5, (sv + 0.5) / SUB - 0.5)
    fine = cv2.remap(lit, px.astype(np.float32), py.astype(np.float32), cv2.INTER_LINEAR,
                     borderMode=cv2.BORDER_REFLECT)
    img = fine.reshape(sh, SUB, sw, SUB).mean(axis=(1, 3))
    cu, cv_ = (np.arange(sw) + 0.0), (np.arange(sh) + 0.0)
    gx, gy = cam.inverse(*np.meshgrid(cu, cv_))
    _, _, z = cam.forward(np.clip(gx, 0, w), np.clip(gy, 0, h))
    fx, fy = rng.uniform(0.3, 0.7) * w, rng.uniform(0.3, 0.7) * h
    _, _, z_focus = cam.forward(np.array([fx]), np.array([fy]))
    img = _depth_of_field(img.astype(np.float32), z, float(z_focus[0]), level, rng, scale)

    kelvin = rng.uniform(3000, 6500)  # the light's colour, roughly: warm lamps to daylight
    tint = np.array([1.0, 0.85 + 0.1 * (kelvin - 3000) / 3500, 0.45 + 0.5 * (kelvin - 3000) / 3500], np.float32)
    rgb, (h4, w4) = _sensor(img[..., None] * tint, rng, level)
    aim = max(float(np.median(page)), 0.01) * float(np.exp(rng.normal(0, 0.05)))  # the exposure meter, a little off
    y = _compress(_document_mode(rgb, rng, level, aim), rng, level).astype(np.float32)
    y = np.pad(y, ((0, sh - h4), (0, sw - w4)), mode="edge")

    # The app's rectification: the forward map of the corners it found, a little off.
    yy, xx = np.mgrid[:h, :w].astype(np.float64)
    u, v, _ = cam.forward(xx, yy)
    err = rng.normal(0, 0.15 + 0.25 * level, 4) * (0.0 if exact else 1.0)
    u = u + err[0] + err[1] * (xx / w - 0.5)
    v = v + err[2] + err[3] * (yy / h - 0.5)
    interp = [cv2.INTER_LINEAR, cv2.INTER_CUBIC, cv2.INTER_LANCZOS4][int(rng.integers(3))]
    out = cv2.remap(y, u.astype(np.float32), v.astype(np.float32), interp, borderMode=cv2.BORDER_REPLICATE)
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)
