"""Screen moire, generator "optics": a panel's sub-pixels integrated analytically over each
sample's footprint, a lens with radial distortion and chromatic defocus, an optical low-pass
filter, and a Bayer sensor with colour crosstalk and its own demosaic. Written apart from
screen_panel.py and screen_sampled.py (other rendering, optics, sensor and ISP), for
validation only: no model trains on it.

    photograph(photo_rgb, rng, strength=None, pitch=None, roll_deg=None)
        -> (input uint8 HxWx3, target uint8 HxWx3, info)

Geometry: the camera frame (x, y) is undistorted by a Brown model (x_u = x_d (1 + k1 r^2 +
k2 r^4), barrel or pincushion up to about 7 % at the corners) and mapped onto the panel by a
homography: a roll of 0-15 degrees (most within 1.5), a scale of 1 / pitch panel pixels per
camera pixel and a perspective that lets the pitch drift by 1-10 % across the frame. Each
colour sees the panel at its own magnification (lateral colour, up to 0.4 %).

Panel: each panel pixel holds one colour (the photo sampled at the pixel's centre, found by
the local Jacobian, in linear light), emitted by its sub-pixels: RGB or BGR stripes
(columns, or rows: a panel turned by 90 degrees), PenTile RGBG (red and blue alternating in
a checkerboard beside a green on every pixel), or a diamond layout (red and blue squares
turned by 45 degrees, green between them). The black matrix leaves 45-90 % of a pixel's
height (or width) lit. Rendering: at 4 samples per camera pixel, each sample's emission is
the exact area of the sub-pixels' rectangles inside the sample's footprint (an axis-aligned
box in the panel's, or the diamond's, coordinates), so even panels of half a camera pixel are
drawn without aliasing of their own.

Lens and sensor: a pillbox defocus whose radius differs per colour (axial chromatic
aberration, 0-1.2 px), a 4-point birefringent low-pass filter in 40 % of the shots, the
pixel's light-sensitive area (fill 0.55-1); a Bayer mosaic (four phases) whose filters leak
into each other (a crosstalk matrix) with white-balance gains, Poisson-Gaussian noise (full
wells of 2 000-20 000 electrons: a bright screen at a low or moderate ISO) and 10-bit raw; demosaic by Hamilton-Adams green interpolation and colour differences (written
here); the colour correction that undoes the crosstalk, sRGB; then no denoise, a chroma blur
or non-local means on the luma; luma sharpening with coring; JPEG by OpenCV at 65-95.

Target: the panel's held colours without the sub-pixel structure through the same lens and
pixels (no mosaic, noise or ISP). Strength s blends the sub-pixel mask towards its mean
(faint moire, s < 1, keeps the target); s = 0 (no screen structure) takes the input itself
as the target.

info: pitch, beat (period in camera pixels of the widest band of the panel's fundamental at
the frame's centre, inf when it does not alias), layout, strength.
"""

import math

import cv2
import numpy as np

LAYOUTS = ("rgb", "bgr", "rgb_rows", "pentile", "diamond")
SUPER = 4  # samples per camera pixel, each way


# --- colour ------------------------------------------------------------------------------
def _to_linear(srgb8):
    x = srgb8.astype(np.float32) / 255.0
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4).astype(np.float32)


def _to_srgb8(lin):
    x = np.clip(lin, 0.0, 1.0)
    y = np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)
    return np.clip(np.rint(y * 255.0), 0, 255).astype(np.uint8)


# --- geometry -----------------------------------------------------------------------------
def _draw_pitch(rng):
    """Camera pixels per panel pixel, 0.5 to 2."""
    r = rng.random()
    sign = 1.0 if rng.random() < 0.5 else -1.0
    if r < 0.35:  # within 0.3-3 % of 1: bands of 33 to over 300 px
        return 1.0 / (1.0 + sign * math.exp(rng.uniform(math.log(0.003), math.log(0.03))))
    if r < 0.65:  # fine beats of 4-8 px
        return 1.0 / (1.0 + sign / rng.uniform(4.0, 8.0))
    if r < 0.8:  # near half or twice a camera pixel, beating at 6-60 px
        base = 0.5 if rng.random() < 0.5 else 2.0
        return base / (1.0 + sign * base / rng.uniform(6.0, 60.0))
    return math.exp(rng.uniform(math.log(0.5), math.log(2.0)))


class _Geometry:
    """Camera pixel coordinates (x, y) -> panel pixel coordinates (u, v) of one colour."""

    def __init__(self, rng, h, w, pitch, roll_deg):
        self.cx, self.cy = (w - 1) / 2.0, (h - 1) / 2.0
        self.norm = math.hypot(w, h) / 2.0
        k1 = rng.uniform(-0.07, 0.07)
        self.k1, self.k2 = k1, rng.uniform(-0.3, 0.3) * abs(k1)
        drift = rng.uniform(0.01, 0.10)
        ang = rng.uniform(0, 2 * math.pi)
        # 1 / (1 + a x + b y) changes the scale by `drift` between the centre and a frame edge.
        self.a = drift * math.cos(ang) / (w / 2.0)
        self.b = drift * math.sin(ang) / (h / 2.0)
        t = math.radians(roll_deg)
        self.rot = (math.cos(t), math.sin(t))
        self.scale = 1.0 / pitch
        self.u0, self.v0 = rng.uniform(0, 2), rng.uniform(0, 2)  # the panel's phase (2-pixel cells)

    def __call__(self, x, y, mag=1.0):
        dx, dy = (x - self.cx) * mag, (y - self.cy) * mag
        r2 = (dx * dx + dy * dy) / (self.norm * self.norm)
        f = 1.0 + self.k1 * r2 + self.k2 * r2 * r2
        dx, dy = dx * f, dy * f
        q = 1.0 + self.a * dx + self.b * dy
        c, s = self.rot
        u = (c * dx - s * dy) * self.scale / q + self.u0
        v = (s * dx + c * dy) * self.scale / q + self.v0
        return u, v

    def jacobian(self, x, y, mag=1.0, e=0.25):
        """d(u, v) / d(x, y) by central differences: four arrays."""
        u1, v1 = self(x + e, y, mag)
        u0, v0 = self(x - e, y, mag)
        u3, v3 = self(x, y + e, mag)
        u2, v2 = self(x, y - e, mag)
        return (u1 - u0) / (2 * e), (u3 - u2) / (2 * e), (v1 - v0) / (2 * e), (v3 - v2) / (2 * e)


def _beat(geo, layout):
    """Period of the widest band of the panel's fundamentals at the frame's centre."""
    ux, uy, vx, vy = (float(j) for j in geo.jacobian(np.float64(geo.cx), np.float64(geo.cy)))
    # Frequency vectors (cycles per camera pixel) of the panel's repeat: one pixel, or the
    # two-pixel cell of PenTile and diamond.
    cells = (1.0,) if layout in ("rgb", "bgr", "rgb_rows") else (1.0, 0.5)
    best = 0.0
    for k in cells:
        for f in ((ux * k, uy * k), (vx * k, vy * k)):
            a = np.array(f) - np.round(f)
            n = float(np.hypot(*a))
            best = max(best, math.inf if n < 1e-6 else 1.0 / n)
    return best


# --- the panel: exact area of periodic rectangles inside a box -------------------------
def _cover(t0, t1, start, width, period=1.0):
    """Length of [t0, t1] covered by the intervals [start + k period, start + k period + width],
    divided by t1 - t0."""
    def prim(t):
        s = (t - start) / period
        n = np.floor(s)
        return (n * width + np.minimum((s - n) * period, width))
    return (prim(t1) - prim(t0)) / np.maximum(t1 - t0, 1e-9)


def _rect_cover(u, v, hu, hv, box):
    """Fraction of the box [u +- hu] x [v +- hv] covered by the rectangles
    (u0, w, period_u, v0, h, period_v) of `box`."""
    u0, wu, pu, v0, wv, pv = box
    return _cover(u - hu, u + hu, u0, wu, pu) * _cover(v - hv, v + hv, v0, wv, pv)


def _masks(layout, u, v, hu, hv, duty, lit):
    """Emission of the three colours (each normalised to a mean of 1 over the panel) at
    samples of panel coordinates u, v with footprint half-widths hu, hv; and, for PenTile
    and diamond, the parity of the 2-pixel cell each colour's sub-pixel belongs to."""
    gap = (1.0 - lit) / 2.0
    if layout in ("rgb", "bgr", "rgb_rows"):
        a, b, ha, hb = (u, v, hu, hv) if layout != "rgb_rows" else (v, u, hv, hu)
        w = duty / 3.0
        order = (0, 1, 2) if layout != "bgr" else (2, 1, 0)
        out = [None] * 3
        for slot, c in enumerate(order):
            out[c] = _rect_cover(a, b, ha, hb, (slot / 3.0 + (1 / 3.0 - w) / 2, w, 1.0, gap, lit, 1.0))
            out[c] /= w * lit
        return out
    if layout == "pentile":
        # A green sub-pixel in the right half of every pixel; red and blue in the left half,
        # alternating in a checkerboard (red where floor(u) + floor(v) is even).
        wg, wrb = 0.32 * duty, 0.45 * duty
        g = _rect_cover(u, v, hu, hv, (0.5 + (0.5 - wg) / 2, wg, 1.0, gap, lit, 1.0)) / (wg * lit)
        left = _rect_cover(u, v, hu, hv, ((0.5 - wrb) / 2, wrb, 1.0, gap, lit, 1.0)) / (wrb * lit)
        even = (np.floor(u) + np.floor(v)) % 2 == 0
        r = np.where(even, 2.0 * left, 0.0)
        b = np.where(even, 0.0, 2.0 * left)
        return [r, g, b]
    # Diamond: in coordinates turned by 45 degrees, (s, t) = (u + v, u - v) / sqrt 2, the red
    # and blue squares sit on a lattice of one square per pixel, red at even, blue at odd
    # floor(s) + floor(t); green squares, smaller, at the pixel centres.
    s, t = (u + v) / math.sqrt(2.0), (u - v) / math.sqrt(2.0)
    hs = ht = (hu + hv) / math.sqrt(2.0)
    wr = 0.62 * duty * math.sqrt(lit)
    rb = _rect_cover(s, t, hs, ht, ((1 - wr) / 2, wr, 1.0, (1 - wr) / 2, wr, 1.0)) / (wr * wr)
    even = (np.floor(s) + np.floor(t)) % 2 == 0
    wg = 0.4 * duty * math.sqrt(lit)
    g = _rect_cover(u, v, hu, hv, ((1 - wg) / 2, wg, 1.0, (1 - wg) / 2, wg, 1.0)) / (wg * wg)
    return [np.where(even, 2.0 * rb, 0.0), g, np.where(even, 0.0, 2.0 * rb)]


# --- optics --------------------------------------------------------------------------------
def _pillbox(radius):
    """A normalised disk of `radius` samples, its edge anti-aliased."""
    n = int(math.ceil(radius)) + 1
    yy, xx = np.mgrid[-n:n + 1, -n:n + 1].astype(np.float32)
    k = np.clip(radius + 0.5 - np.hypot(xx, yy), 0.0, 1.0)
    return k / k.sum()


def _optics(planes, radii, olpf, fill):
    """Per colour: defocus (pillbox of `radii` camera px), the low-pass filter (four copies
    shifted by +-olpf/2 camera px, or none), the pixel area (a box of `fill` camera px);
    then one value per camera pixel (the centre sample of each SUPER x SUPER block)."""
    out = []
    for p, r in zip(planes, radii):
        if r * SUPER > 0.5:
            p = cv2.filter2D(p, -1, _pillbox(r * SUPER), borderType=cv2.BORDER_REFLECT)
        if olpf > 0:
            d = olpf * SUPER / 2.0
            m = np.float32([[1, 0, d], [0, 1, d]])
            acc = np.zeros_like(p)
            for sx in (-1, 1):
                for sy in (-1, 1):
                    m[0, 2], m[1, 2] = sx * d, sy * d
                    acc += cv2.warpAffine(p, m, (p.shape[1], p.shape[0]), flags=cv2.INTER_LINEAR,
                                          borderMode=cv2.BORDER_REFLECT)
            p = acc / 4.0
        k = max(1, int(round(fill * SUPER)))
        p = cv2.blur(p, (k, k), borderType=cv2.BORDER_REFLECT)
        out.append(p[SUPER // 2::SUPER, SUPER // 2::SUPER])
    return np.stack(out, -1)


# --- sensor and ISP -------------------------------------------------------------------------
_PHASES = ("RGGB", "BGGR", "GRBG", "GBRG")


def _cfa_index(phase, h, w):
    """Colour index (0 R, 1 G, 2 B) of every sensor pixel."""
    code = {"R": 0, "G": 1, "B": 2}
    cell = np.array([[code[phase[0]], code[phase[1]]], [code[phase[2]], code[phase[3]]]])
    return np.tile(cell, (h // 2 + 1, w // 2 + 1))[:h, :w]


def _shift(a, dy, dx):
    """a[y + dy, x + dx], the edges reflected (shifts of up to 2)."""
    p = np.pad(a, 2, mode="reflect")
    h, w = a.shape
    return p[2 + dy:2 + dy + h, 2 + dx:2 + dx + w]


def _demosaic(raw, cfa):
    """Hamilton-Adams: green at red and blue sites along the direction of the smaller
    gradient (with the second-derivative correction of the site's own colour); red and blue
    from their colour differences to green, interpolated bilinearly."""
    g_site = cfa == 1
    gh = (_shift(raw, 0, -1) + _shift(raw, 0, 1)) / 2 + (2 * raw - _shift(raw, 0, -2) - _shift(raw, 0, 2)) / 4
    gv = (_shift(raw, -1, 0) + _shift(raw, 1, 0)) / 2 + (2 * raw - _shift(raw, -2, 0) - _shift(raw, 2, 0)) / 4
    dh = np.abs(_shift(raw, 0, -1) - _shift(raw, 0, 1)) + np.abs(2 * raw - _shift(raw, 0, -2) - _shift(raw, 0, 2))
    dv = np.abs(_shift(raw, -1, 0) - _shift(raw, 1, 0)) + np.abs(2 * raw - _shift(raw, -2, 0) - _shift(raw, 2, 0))
    g_est = np.where(dh < dv, gh, np.where(dv < dh, gv, (gh + gv) / 2))
    green = np.where(g_site, raw, g_est)
    out = [None, green, None]
    bil = np.float32([[0.25, 0.5, 0.25], [0.5, 1.0, 0.5], [0.25, 0.5, 0.25]])
    for c in (0, 2):
        site = (cfa == c).astype(np.float32)
        diff = (raw - green) * site
        num = cv2.filter2D(diff, -1, bil, borderType=cv2.BORDER_REFLECT)
        den = cv2.filter2D(site, -1, bil, borderType=cv2.BORDER_REFLECT)
        out[c] = green + num / np.maximum(den, 1e-6)
    return np.stack(out, -1)


def _sensor(lin, rng):
    """Linear RGB at the camera pixels -> demosaicked, colour-corrected linear RGB."""
    h, w = lin.shape[:2]
    leak = rng.uniform(0.03, 0.12, size=(3, 3))
    np.fill_diagonal(leak, 0.0)
    cross = np.eye(3) + leak
    cross /= cross.sum(1, keepdims=True)  # each filter's response: mostly its colour, some others
    wb = np.array([rng.uniform(0.45, 0.75), 1.0, rng.uniform(0.5, 0.85)])  # raw sensitivity per filter
    raw_rgb = (lin.reshape(-1, 3) @ cross.T).reshape(h, w, 3) * wb
    cfa = _cfa_index(_PHASES[rng.integers(4)], h, w)
    raw = np.take_along_axis(raw_rgb, cfa[..., None], 2)[..., 0]
    exposure = rng.uniform(0.7, 0.95)  # headroom below the white point
    # Shot noise of a full well of 2 000 to 20 000 electrons (a bright screen at a low to
    # moderate ISO), read noise of 0.3 to 1.5 raw steps.
    shot = math.exp(rng.uniform(math.log(5e-5), math.log(5e-4)))
    read = rng.uniform(0.3, 1.5) / 1023.0
    x = raw * exposure
    x = x + rng.standard_normal(x.shape) * np.sqrt(shot * np.maximum(x, 0) + read * read)
    x = np.clip(np.round(x * 1023.0), 0, 1023) / 1023.0 / exposure
    rgb = _demosaic(x.astype(np.float32), cfa) / wb
    ccm = np.linalg.inv(cross)
    return (rgb.reshape(-1, 3) @ ccm.T).reshape(h, w, 3).astype(np.float32)


def _isp(srgb, rng):
    """Denoise, sharpen and JPEG of the 8-bit sRGB frame."""
    ycc = cv2.cvtColor(srgb, cv2.COLOR_RGB2YCrCb)
    r = rng.random()
    if r < 0.4:  # chroma blur, as phone pipelines smooth colour noise hardest
        s = rng.uniform(0.8, 2.0)
        for c in (1, 2):
            ycc[..., c] = cv2.GaussianBlur(ycc[..., c], (0, 0), s)
    elif r < 0.7:
        ycc[..., 0] = cv2.fastNlMeansDenoising(np.ascontiguousarray(ycc[..., 0]), None, h=float(rng.uniform(2, 7)),
                                               templateWindowSize=5, searchWindowSize=13)
    if rng.random() < 0.8:  # luma sharpening with coring: small differences (noise) are left alone
        y = ycc[..., 0].astype(np.float32)
        d = y - cv2.GaussianBlur(y, (0, 0), rng.uniform(0.7, 1.6))
        core = rng.uniform(0.5, 3.0)
        d = np.sign(d) * np.maximum(np.abs(d) - core, 0)
        ycc[..., 0] = np.clip(np.rint(y + rng.uniform(0.3, 1.2) * d), 0, 255).astype(np.uint8)
    rgb = cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB)
    ok, buf = cv2.imencode(".jpg", rgb[..., ::-1], [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(65, 96))])
    return cv2.imdecode(buf, cv2.IMREAD_COLOR)[..., ::-1].copy()


# --- the shot ----------------------------------------------------------------------------
def photograph(photo_rgb, rng, strength=None, pitch=None, roll_deg=None):
    h, w = photo_rgb.shape[:2]
    if strength is None:
        r = rng.random()
        strength = rng.uniform(0.6, 1.0) if r < 0.7 else (rng.uniform(0.05, 0.35) if r < 0.85 else 0.0)
    if pitch is None:
        pitch = _draw_pitch(rng)
    if roll_deg is None:
        roll_deg = rng.uniform(-1.5, 1.5) if rng.random() < 0.6 else rng.uniform(-15, 15)
    layout = LAYOUTS[rng.integers(len(LAYOUTS))]
    geo = _Geometry(rng, h, w, pitch, roll_deg)
    duty, lit = rng.uniform(0.6, 0.95), rng.uniform(0.45, 0.9)
    lateral = rng.uniform(-0.004, 0.004)
    mags = (1.0 + lateral, 1.0, 1.0 - lateral)
    g_radius = rng.uniform(0.0, 0.7)
    radii = [max(0.0, g_radius + rng.uniform(-0.3, 0.5)), g_radius, max(0.0, g_radius + rng.uniform(-0.3, 0.5))]
    olpf = rng.uniform(0.5, 0.8) if rng.random() < 0.4 else 0.0
    fill = rng.uniform(0.55, 1.0)

    photo = _to_linear(photo_rgb)
    ys, xs = np.mgrid[0:h * SUPER, 0:w * SUPER].astype(np.float32)
    xs = (xs + 0.5) / SUPER - 0.5
    ys = (ys + 0.5) / SUPER - 0.5
    # The colour each panel pixel holds: the photo at the camera position of that pixel's
    # centre (by the Jacobian at the sample, exact for the homography's local linear part).
    u, v = geo(xs, ys)
    ux, uy, vx, vy = geo.jacobian(xs, ys)
    du, dv = np.floor(u) + 0.5 - u, np.floor(v) + 0.5 - v
    det = ux * vy - uy * vx
    mx = xs + (vy * du - uy * dv) / det
    my = ys + (-vx * du + ux * dv) / det
    held = cv2.remap(photo, mx.astype(np.float32), my.astype(np.float32), cv2.INTER_LINEAR,
                     borderMode=cv2.BORDER_REFLECT)
    emitted = []
    for c in range(3):
        uc, vc = (u, v) if mags[c] == 1.0 else geo(xs, ys, mags[c])
        # A sample's footprint in panel pixels: half its extent along u and v.
        hu = (np.abs(ux) + np.abs(uy)) / (2 * SUPER)
        hv = (np.abs(vx) + np.abs(vy)) / (2 * SUPER)
        m = _masks(layout, uc, vc, hu, hv, duty, lit)[c]
        emitted.append(held[..., c] * (1.0 + strength * (m - 1.0)))
    target_lin = _optics([held[..., c] for c in range(3)], radii, olpf, fill)
    shot_lin = _optics(emitted, radii, olpf, fill)
    inp = _isp(_to_srgb8(_sensor(shot_lin, rng)), rng)
    tgt = _to_srgb8(target_lin)
    info = dict(pitch=float(pitch), beat=_beat(geo, layout), layout=layout, strength=float(strength))
    if strength <= 0.0:
        tgt = inp.copy()
    return inp, tgt, info
