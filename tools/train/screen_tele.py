"""Screen moire, generator "tele": a phone's telephoto camera photographing, from across a
table or a room, a laptop's RGBW LCD, another phone's PenTile RGBW LCD, a colour e-paper
reader or a three-panel projector's image on a wall. Written for validation;
now trained on (tools/train/retune_moire_rgb.py, round "wide7").

    shoot(photo_rgb, rng, strength=None, pitch=None, roll_deg=None)
        -> (input uint8 HxWx3, target uint8 HxWx3, info)

Rendering (apart from masks drawn in camera samples, rays, exact box areas, Fourier
harmonics, splatted emitters or a looked-up cell texture): the image on the sensor is written
in closed form. The lens, the pixel's aperture and the optical image stabiliser's residual
motion are one Gaussian point spread per camera colour (its covariance in camera pixels);
through the local Jacobian of the camera -> panel mapping it becomes a Gaussian in panel
units along the panel's two axes (the cross term dropped), and each rectangular sub-pixel
convolved with it is a product of two differences of the normal distribution function. Each
camera pixel's value is the sum of those products over the sub-pixels of the panel cells
around the point where its centre lands, times each sub-pixel's light: exact for rectangles
under an axis-aligned Gaussian, evaluated at the pixel centres, where the structure aliases.

Displays ("layout"): "rgbw" a laptop or TV LCD whose pixel holds four columns, red, green, blue
and a white one that carries a part of min(R, G, B) (black matrix: column duty 60-85 %, rows
lit 70-90 %); "pentile" a phone LCD of RGBW PenTile: each pixel two sub-pixels, red and green
or blue and white, the two kinds alternating on a checkerboard, each sub-pixel holding the
photo at its own centre (sub-pixel rendering); "epaper" a colour e-paper (grey ink pixels of
90-98 % fill under a colour filter array of weak red, green and blue squares, one per ink
pixel, the order shifted by one each row, the filters leaking 40-60 % of the other colours; the
reader's gamut is what the inks can reach, black at 5-12 % of its white, a static grain of
2-5 % in the inks' reflectance); "3lcd" a three-panel projector on a matte wall: square pixels of
70-88 % fill and a screen-door gap, its red and blue panels converged off the green one by
0.1-0.35 of a pixel each (the colour fringes at the gaps are a colour structure of their own),
the projector's lens blurring 0.05-0.25 of a pixel in the wall's plane.

Camera: a telephoto lens (focal length 2.5-4.5 frame widths: the perspective hardly drifts
the pitch across the frame, but a yaw or tilt of up to 20 degrees, 2 for the wide bands,
makes it differ between the two axes) with a little pincushion left by the ISP's correction,
a roll of 0-15 degrees (most within 2); the drawn pitch (0.5-2 camera px per panel unit: 30 %
within 0.3-3 % of 1, 25 % beating at 4-8 px, 15 % near 0.5 or 2, the rest anywhere) is along
the panel's rows at the frame's centre. Point spread per camera colour: a Gaussian of 0.12-0.35
px at green (red 10-25 % wider, blue 0-15 % narrower), the pixel's box aperture (50-90 % of
its width, as its variance) and in half the shots the stabiliser's residual drift over the
exposure (a line of 0.2-1 px at any angle, as its variance). The camera's colours see the
display's primaries through a crosstalk matrix (off-diagonals 2-12 %). Sensor: RGBW (a 4 x 4
period, white on a checkerboard, 2.2 x the light of a colour pixel and the first to clip) or
Bayer (any phase), Poisson-Gaussian noise (full wells of 1 500-8 000 electrons, read noise
1.5-5), 10-bit raw. Demosaic: for RGBW the white plane by edge-directed interpolation of the
checkerboard and each colour as its ratio to white, interpolated by normalised convolution;
for Bayer the gradient-corrected linear interpolation of Malvar, He and Cutler. A colour
matrix undoing the crosstalk (with an error of up to 3 %), an exposure of 0.75-1 of the
display's white, the BT.709 transfer with a video knee (knee at 0.8-0.95, slope above it
0.3-0.6). Noise reduction: a guided filter on luma guided by itself and on chroma guided by
luma (eps from the noise level). Sharpening of luma with its overshoot clamped to the 3 x 3
range plus a margin of up to 8 levels (85 %). Codec: JPEG 2000 (a rate of 1/15-1/50) or a JPEG at 4:2:2
(quality 70-94) or 4:4:4 (60-90) through PIL.

Target: the display's held colours (per pixel, the colour it shows, e-paper gamut included)
with no cell structure, grain or convergence error, through the same geometry and point
spread, the exact colour matrix, exposure and transfer; no noise, sensor, NR, sharpening or
codec. Strength s blends the structured light towards the held colours' (faint moire keeps
the target); s = 0 takes the input itself as the target.

info: pitch (camera px a panel unit along its rows), beat (period in camera px of the widest
aliased band among the cell's strongest harmonics, their strength through the green point
spread, at the frame's centre; inf when none aliases), layout, strength.
"""

import io
import math

import cv2
import numpy as np
from PIL import Image
from scipy.special import ndtr

LAYOUTS = ("rgbw", "pentile", "epaper", "3lcd")
LAYOUT_P = (0.3, 0.3, 0.15, 0.25)


def _lin(u8):
    c = u8.astype(np.float32) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4).astype(np.float32)


# --- the display's cell --------------------------------------------------------------------
# A cell is (cw, ch) panel units; each sub-pixel a rectangle (u0, u1, v0, v1) in the cell, the
# point (su, sv) whose photo colour it holds, and its light: a 3 x 3 matrix from the drive
# (display R, G, B of the held colour) to the display's primaries, times 1 / its area share.
def _rect(cx, cy, w, h):
    return (cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2)


def _cell(layout, rng):
    subs = []
    if layout == "rgbw":
        duty, fill = rng.uniform(0.6, 0.85), rng.uniform(0.7, 0.9)
        order = ("R", "G", "B", "W") if rng.random() < 0.7 else ("W", "R", "G", "B")
        for k, name in enumerate(order):
            subs.append(dict(rect=_rect((k + 0.5) / 4, 0.5, duty / 4, fill), at=(0.5, 0.5), kind=name))
        return subs, 1, 1, dict(alpha=rng.uniform(0.5, 1.0))
    if layout == "pentile":
        duty, fill = rng.uniform(0.7, 0.9), rng.uniform(0.75, 0.92)
        for py in range(2):
            for px in range(2):
                pair = ("R", "G") if (px + py) % 2 == 0 else ("B", "W")
                for k, name in enumerate(pair):
                    cx = px + (k + 0.5) / 2
                    subs.append(dict(rect=_rect(cx, py + 0.5, duty / 2, fill), at=(cx, py + 0.5), kind=name))
        return subs, 2, 2, dict(alpha=rng.uniform(0.5, 1.0))
    if layout == "epaper":
        fill = rng.uniform(0.9, 0.98)
        for py in range(3):
            for px in range(3):
                subs.append(dict(rect=_rect(px + 0.5, py + 0.5, fill, fill), at=(px + 0.5, py + 0.5),
                                 kind="F" + "RGB"[(px + py) % 3]))
        return subs, 3, 3, dict(leak=rng.uniform(0.4, 0.6), ink_black=rng.uniform(0.05, 0.12),
                                grain=rng.uniform(0.02, 0.05))
    # "3lcd": one square per primary, the red and blue panels off the green one.
    fill = rng.uniform(0.7, 0.88)
    for name in ("R", "G", "B"):
        off = np.zeros(2) if name == "G" else rng.uniform(0.1, 0.35) * _unit(rng)
        subs.append(dict(rect=_rect(0.5 + off[0], 0.5 + off[1], fill, fill), at=(0.5, 0.5), kind="P" + name))
    return subs, 1, 1, dict(lens=rng.uniform(0.05, 0.25))


def _unit(rng):
    a = rng.uniform(0, 2 * math.pi)
    return np.array([math.cos(a), math.sin(a)])


def _epaper_show(c, extra):
    """The reflectance of each of the three filter colours' inks for the held colours c (the
    cell's mean of R, G, B filters = c, as far as the inks reach), the reader's white scaled to
    1; returns (ink reflectances HxWx3 by filter, the colour shown)."""
    leak = extra["leak"]
    t = np.full((3, 3), leak, np.float32) + np.eye(3, dtype=np.float32) * (1 - leak)  # column f: filter f
    white = (1 + 2 * leak) / 3
    ink = np.clip(c @ np.linalg.inv(t).T * 3 * white, extra["ink_black"], 1.0)
    return ink, (ink @ t.T) / (3 * white)


def _lights(layout, subs, extra, held, rng):
    """Per sub-pixel, the light of the display's primaries per unit area, (n_y, n_x, 3) over
    the panel's cells, such that the cell's mean is the colour the display shows."""
    cw, ch = extra["cw"], extra["ch"]
    area = {}
    for s in subs:
        u0, u1, v0, v1 = s["rect"]
        area[s["kind"]] = area.get(s["kind"], 0.0) + (u1 - u0) * (v1 - v0) / (cw * ch)
    out = []
    for s, c in zip(subs, held):
        k = s["kind"]
        light = np.zeros_like(c)
        if layout in ("rgbw", "pentile"):
            w = extra["alpha"] * c.min(axis=-1)
            if k == "W":
                light[:] = w[..., None]
            else:
                i = "RGB".index(k)
                light[..., i] = c[..., i] - w
        elif layout == "epaper":
            leak = extra["leak"]
            f = "RGB".index(k[1])
            trans = np.full(3, leak, np.float32)
            trans[f] = 1.0
            ink = _epaper_show(c, extra)[0][..., f]
            ink = ink * (1 + extra["grain"] * rng.standard_normal(ink.shape).astype(np.float32))
            light = ink[..., None] * trans / (1 + 2 * leak)  # (the reader's white scaled to 1)
        else:
            i = "RGB".index(k[1])
            light[..., i] = c[..., i]
        out.append(light / area[k])
    return out


# --- geometry ------------------------------------------------------------------------------
def _rotation(yaw, tilt, roll):
    cy, sy, ct, st, cr, sr = (math.cos(yaw), math.sin(yaw), math.cos(tilt), math.sin(tilt), math.cos(roll),
                              math.sin(roll))
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rx = np.array([[1, 0, 0], [0, ct, -st], [0, st, ct]])
    rz = np.array([[cr, -sr, 0], [sr, cr, 0], [0, 0, 1]])
    return rz @ rx @ ry


class _View:
    """Camera pixel (x, y) <-> panel units (u, v): the ISP's residual pincushion, a pinhole of
    focal length f px, the panel plane turned by rot at unit distance, then scaled."""

    def __init__(self, h, w, focal, k1, rot, scale, shift):
        self.cx, self.cy, self.f, self.k1, self.rot, self.scale, self.shift = (w - 1) / 2, (h - 1) / 2, focal, k1, \
            rot, scale, shift
        self.r2max = ((w / 2) ** 2 + (h / 2) ** 2) / focal ** 2

    def to_panel(self, x, y):
        dx, dy = (x - self.cx) / self.f, (y - self.cy) / self.f
        g = 1 + self.k1 * (dx * dx + dy * dy) / self.r2max
        ray = np.stack([dx * g, dy * g, np.ones_like(dx)], -1) @ self.rot.T
        t = 1.0 / ray[..., 2]
        return ray[..., 0] * t * self.scale + self.shift[0], ray[..., 1] * t * self.scale + self.shift[1]

    def to_camera(self, u, v):
        p = np.stack([(u - self.shift[0]) / self.scale, (v - self.shift[1]) / self.scale, np.ones_like(u)], -1)
        ray = p @ self.rot  # the inverse rotation
        ix, iy = ray[..., 0] / ray[..., 2], ray[..., 1] / ray[..., 2]
        dx, dy = ix.copy(), iy.copy()
        for _ in range(4):
            g = 1 + self.k1 * (dx * dx + dy * dy) / self.r2max
            dx, dy = ix / g, iy / g
        return dx * self.f + self.cx, dy * self.f + self.cy


# --- the sensor's image in closed form -----------------------------------------------------
def _render(u, v, su, sv, cells, lights, cw, ch, origin):
    """Per camera colour c: the sum over sub-pixels k of light[k, c] x (Phi((u - u0) / su_c) -
    Phi((u - u1) / su_c)) x (the same in v). u, v: (n,); su, sv: (3, n); lights: (ny, nx, K, 3)
    per cell, the cell (0, 0) at origin (row, column)."""
    ci = np.floor(u / cw).astype(np.int64)
    cj = np.floor(v / ch).astype(np.int64)
    fu = (u - ci * cw).astype(np.float32)
    fv = (v - cj * ch).astype(np.float32)
    over = max(max(-c["rect"][0], c["rect"][1] - cw, -c["rect"][2], c["rect"][3] - ch) for c in cells)
    ru = int(math.ceil((3.5 * float(su.max()) + max(over, 0)) / cw))
    rv = int(math.ceil((3.5 * float(sv.max()) + max(over, 0)) / ch))
    ny, nx = lights.shape[:2]
    flat = lights.reshape(ny * nx, len(cells), 3)
    u0 = np.array([c["rect"][0] for c in cells], np.float32)
    u1 = np.array([c["rect"][1] for c in cells], np.float32)
    v0 = np.array([c["rect"][2] for c in cells], np.float32)
    v1 = np.array([c["rect"][3] for c in cells], np.float32)
    isu, isv = (1 / su).astype(np.float32)[..., None], (1 / sv).astype(np.float32)[..., None]
    vys = []
    for dj in range(-rv, rv + 1):
        d = fv[:, None] - dj * ch
        vys.append(np.stack([ndtr((d - v0) * isv[c]) - ndtr((d - v1) * isv[c]) for c in range(3)]))
    out = np.zeros((3, u.shape[0]), np.float32)
    for di in range(-ru, ru + 1):
        d = fu[:, None] - di * cw
        ux = np.stack([ndtr((d - u0) * isu[c]) - ndtr((d - u1) * isu[c]) for c in range(3)])  # (3, n, K)
        if float(np.abs(ux).max()) < 1e-6:
            continue
        col = ci + di - origin[1]
        for k, dj in enumerate(range(-rv, rv + 1)):
            g = flat[(cj + dj - origin[0]) * nx + col]  # (n, K, 3)
            w = ux * vys[k]
            for c in range(3):
                out[c] += np.einsum("nk,nk->n", w[c], g[..., c])
    return out


def _harmonic_beat(cells, cw, ch, jac, sigma):
    """Period in camera px of the widest aliased band among the strongest harmonics of the
    cell's luminance (through a Gaussian of sigma px)."""
    n = 32
    img = np.zeros((ch * n, cw * n), np.float32)
    yy, xx = (np.mgrid[0:ch * n, 0:cw * n] + 0.5) / n
    for c in cells:
        u0, u1, v0, v1 = c["rect"]
        lum = dict(R=0.3, G=0.59, B=0.11, W=1.0).get(c["kind"][-1], 0.33)
        for sx in (-cw, 0, cw):
            for sy in (-ch, 0, ch):
                img += lum * ((xx >= u0 + sx) & (xx < u1 + sx) & (yy >= v0 + sy) & (yy < v1 + sy))
    spec = np.abs(np.fft.fft2(img)) / img.size
    cand = []
    for m in range(-3 * cw, 3 * cw + 1):
        for k in range(-3 * ch, 3 * ch + 1):
            if m == 0 and k == 0:
                continue
            kc = jac.T @ np.array([m / cw, k / ch])  # cycles per camera px
            w = spec[k % (ch * n), m % (cw * n)] * math.exp(-2 * math.pi ** 2 * sigma ** 2 * float(kc @ kc))
            if max(abs(kc[0]), abs(kc[1])) > 0.5:
                alias = kc - np.round(kc)
                cand.append((w, 1.0 / max(float(np.hypot(*alias)), 1e-9)))
    if not cand:
        return math.inf
    top = max(w for w, _ in cand)
    strong = [b for w, b in cand if w >= 0.25 * top and top > 1e-4]
    return max(strong) if strong else math.inf


# --- sensor and ISP ------------------------------------------------------------------------
def _cfa(h, w, rgbw, phase):
    """Channel index per pixel: 0 R, 1 G, 2 B, 3 W."""
    if rgbw:
        tile = np.array([[3, 1, 3, 0], [1, 3, 0, 3], [3, 2, 3, 1], [2, 3, 1, 3]])
    else:
        tile = np.array([[0, 1], [1, 2]])
    tile = np.roll(tile, phase, axis=(0, 1))
    reps = (h // tile.shape[0] + 2, w // tile.shape[1] + 2)
    return np.tile(tile, reps)[:h, :w]


def _norm_conv(vals, mask, sigma):
    num = cv2.GaussianBlur(vals * mask, (0, 0), sigma, borderType=cv2.BORDER_REFLECT)
    den = cv2.GaussianBlur(mask, (0, 0), sigma, borderType=cv2.BORDER_REFLECT)
    return num / np.maximum(den, 1e-6)


def _demosaic_rgbw(raw, cfa):
    wm = (cfa == 3).astype(np.float32)
    p = np.pad(raw, 1, mode="reflect")
    up, dn, lf, rt = p[:-2, 1:-1], p[2:, 1:-1], p[1:-1, :-2], p[1:-1, 2:]
    gh, gv = np.abs(lf - rt), np.abs(up - dn)
    wi = np.where(gh < gv, (lf + rt) / 2, np.where(gv < gh, (up + dn) / 2, (up + dn + lf + rt) / 4))
    white = np.where(wm > 0, raw, wi)
    ratio = raw / np.maximum(white, 1e-3)
    out = []
    for c in range(3):
        m = (cfa == c).astype(np.float32)
        out.append(_norm_conv(ratio, m, 1.6) * white)
    return np.stack(out, -1), white


_MHC = {  # Malvar-He-Cutler 5 x 5 kernels (/ 8)
    "g_at_rb": [[0, 0, -1, 0, 0], [0, 0, 2, 0, 0], [-1, 2, 4, 2, -1], [0, 0, 2, 0, 0], [0, 0, -1, 0, 0]],
    "rb_row": [[0, 0, .5, 0, 0], [0, -1, 0, -1, 0], [-1, 4, 5, 4, -1], [0, -1, 0, -1, 0], [0, 0, .5, 0, 0]],
    "rb_col": [[0, 0, -1, 0, 0], [0, -1, 4, -1, 0], [.5, 0, 5, 0, .5], [0, -1, 4, -1, 0], [0, 0, -1, 0, 0]],
    "rb_diag": [[0, 0, -1.5, 0, 0], [0, 2, 0, 2, 0], [-1.5, 0, 6, 0, -1.5], [0, 2, 0, 2, 0], [0, 0, -1.5, 0, 0]],
}


def _demosaic_bayer(raw, cfa):
    f = {k: cv2.filter2D(raw, -1, np.array(v, np.float32) / 8, borderType=cv2.BORDER_REFLECT) for k, v in _MHC.items()}
    h, w = raw.shape
    rows = np.arange(h)[:, None]
    # which colour shares the row of a green pixel
    red_rows = np.zeros(h, bool)
    for y in range(min(2, h)):
        red_rows[y::2] = np.any(cfa[y] == 0)
    rr = np.broadcast_to(red_rows[rows[:, 0]][:, None], (h, w))
    g = np.where(cfa == 1, raw, f["g_at_rb"])
    r = np.where(cfa == 0, raw, np.where(cfa == 2, f["rb_diag"], np.where(rr, f["rb_row"], f["rb_col"])))
    b = np.where(cfa == 2, raw, np.where(cfa == 0, f["rb_diag"], np.where(rr, f["rb_col"], f["rb_row"])))
    return np.stack([r, g, b], -1)


def _guided(guide, src, r, eps):
    k = (2 * r + 1, 2 * r + 1)
    mi, ms = cv2.blur(guide, k), cv2.blur(src, k)
    cov = cv2.blur(guide * src, k) - mi * ms
    var = cv2.blur(guide * guide, k) - mi * mi
    a = cov / (var + eps)
    b = ms - a * mi
    return cv2.blur(a, k) * guide + cv2.blur(b, k)


def _transfer(lin, p):
    """BT.709 transfer with a video knee."""
    x = np.clip(lin, 0, None)
    e = np.where(x < 0.018, 4.5 * x, 1.099 * np.power(np.maximum(x, 0.018), 0.45) - 0.099)
    kp, sl = p["knee"], p["knee_slope"]
    return np.clip(np.where(e > kp, kp + (e - kp) * sl, e) / (kp + (1.099 - 0.099 - kp) * sl), 0, 1)


def _ycc(rgb):
    y = rgb @ np.array([0.2126, 0.7152, 0.0722], np.float32)
    return y, rgb[..., 2] - y, rgb[..., 0] - y


def _rgb(y, cb, cr):
    r, b = cr + y, cb + y
    g = (y - 0.2126 * r - 0.0722 * b) / 0.7152
    return np.stack([r, g, b], -1)


def _isp(lin, p, sigma_n):
    e = _transfer(lin * p["exposure"], p).astype(np.float32)
    y, cb, cr = _ycc(e)
    eps = (p["nr"] * sigma_n) ** 2
    y = _guided(y, y, 1 + int(p["nr"] > 1.5), eps)
    cb = _guided(y, cb, p["chroma_r"], eps * 4)
    cr = _guided(y, cr, p["chroma_r"], eps * 4)
    if p["sharp"] > 0:
        d = y - cv2.GaussianBlur(y, (0, 0), p["sharp_sigma"])
        s = y + p["sharp"] * d
        lo = cv2.erode(y, np.ones((3, 3), np.uint8)) - p["margin"]
        hi = cv2.dilate(y, np.ones((3, 3), np.uint8)) + p["margin"]
        y = np.clip(s, lo, hi)
    u8 = np.clip(np.rint(_rgb(y, cb, cr) * 255), 0, 255).astype(np.uint8)
    return _codec(u8, p)


def _codec(u8, p):
    if p["codec"] == "jp2":
        ok, buf = cv2.imencode(".jp2", u8[..., ::-1].copy(), [cv2.IMWRITE_JPEG2000_COMPRESSION_X1000, p["jp2"]])
        return cv2.imdecode(buf, cv2.IMREAD_COLOR)[..., ::-1].copy()
    buf = io.BytesIO()
    Image.fromarray(u8).save(buf, "JPEG", quality=p["q"], subsampling=p["sub"])
    return np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("RGB")).copy()


def _params(rng):
    codec = rng.random()
    return dict(
        sigma_g=rng.uniform(0.12, 0.35), red=rng.uniform(1.1, 1.25), blue=rng.uniform(0.85, 1.0),
        aperture=rng.uniform(0.5, 0.9), ois=rng.uniform(0.2, 1.0) if rng.random() < 0.5 else 0.0,
        ois_dir=_unit(rng), cross=rng.uniform(0.02, 0.12), ccm_err=rng.uniform(0.0, 0.03),
        rgbw=rng.random() < 0.5, phase=(int(rng.integers(4)), int(rng.integers(4))),
        well=math.exp(rng.uniform(math.log(1500), math.log(8000))), read=rng.uniform(1.5, 5.0),
        exposure=rng.uniform(0.75, 1.0), knee=rng.uniform(0.8, 0.95), knee_slope=rng.uniform(0.3, 0.6),
        nr=rng.uniform(0.5, 2.5), chroma_r=int(rng.integers(2, 5)),
        sharp=rng.uniform(0.3, 1.0) if rng.random() < 0.85 else 0.0, sharp_sigma=rng.uniform(0.7, 1.4),
        margin=rng.uniform(0.0, 0.03),
        codec="jp2" if codec < 0.35 else "jpeg",
        jp2=int(1000 / rng.uniform(15, 50)),
        sub=1 if codec < 0.7 else 0, q=int(rng.integers(70, 95)) if codec < 0.7 else int(rng.integers(60, 91)))


def _draw_pitch(rng):
    r = rng.random()
    sign = 1 if rng.random() < 0.5 else -1
    if r < 0.3:
        return 1.0 + sign * rng.uniform(0.003, 0.03)
    if r < 0.55:
        return 1.0 / (1.0 + sign / rng.uniform(4, 8))
    if r < 0.7:
        return (2.0 if rng.random() < 0.5 else 0.5) * (1 + sign * rng.uniform(0.005, 0.05))
    return math.exp(rng.uniform(math.log(0.5), math.log(2.0)))


def shoot(photo_rgb, rng, strength=None, pitch=None, roll_deg=None):
    H, W = photo_rgb.shape[:2]
    layout = LAYOUTS[int(rng.choice(len(LAYOUTS), p=LAYOUT_P))]
    if strength is None:
        r = rng.random()
        strength = 0.0 if r < 0.1 else (rng.uniform(0.1, 0.6) if r < 0.3 else 1.0)
    pitch = _draw_pitch(rng) if pitch is None else pitch
    p = _params(rng)
    subs, cw, ch, extra = _cell(layout, rng)
    extra.update(cw=cw, ch=ch)
    wide = abs(1 - pitch) < 0.04
    lim = math.radians(2 if wide else 20)
    if roll_deg is None:
        roll_deg = rng.uniform(-2, 2) if rng.random() < 0.7 else rng.uniform(-15, 15)
    rot = _rotation(rng.uniform(-lim, lim), rng.uniform(-lim, lim), math.radians(roll_deg))
    focal = rng.uniform(2.5, 4.5) * W
    k1 = rng.uniform(0.0, 0.015)
    # Scale: the pitch along the panel's rows at the frame's centre is the drawn one.
    probe = _View(H, W, focal, k1, rot, 1.0, (0.0, 0.0))
    cx, cy = (W - 1) / 2, (H - 1) / 2
    u0, v0 = probe.to_panel(np.array([cx, cx + 1, cx]), np.array([cy, cy, cy + 1]))
    jac = np.array([[u0[1] - u0[0], u0[2] - u0[0]], [v0[1] - v0[0], v0[2] - v0[0]]])  # d(u, v) / d(x, y)
    inv = np.linalg.inv(jac)
    scale = float(np.hypot(*inv[:, 0])) / pitch  # camera px per unit step of u = pitch
    view = _View(H, W, focal, k1, rot, scale, (rng.uniform(0, cw), rng.uniform(0, ch)))
    jac0 = jac * scale

    yy, xx = np.mgrid[0:H, 0:W].astype(np.float64)
    u, v = view.to_panel(xx, yy)
    ju = np.gradient(u, axis=1), np.gradient(u, axis=0)
    jv = np.gradient(v, axis=1), np.gradient(v, axis=0)

    # The cells the frame covers, and each sub-pixel's held colour (the photo where it lands).
    i0 = int(math.floor(u.min() / cw)) - 12
    j0 = int(math.floor(v.min() / ch)) - 12
    nx = int(math.ceil(u.max() / cw)) - i0 + 13
    ny = int(math.ceil(v.max() / ch)) - j0 + 13
    lin = _lin(photo_rgb)
    gj, gi = np.mgrid[j0:j0 + ny, i0:i0 + nx].astype(np.float64)
    held = []
    for s in subs:
        x, y = view.to_camera(gi * cw + s["at"][0], gj * ch + s["at"][1])
        held.append(cv2.remap(lin, x.astype(np.float32), y.astype(np.float32), cv2.INTER_LINEAR,
                              borderMode=cv2.BORDER_REFLECT))
    lights = _lights(layout, subs, extra, held, rng)
    # The target's light: each panel pixel a full square of the colour shown at its centre.
    full, shown = [], []
    for py in range(ch):
        for px in range(cw):
            full.append(dict(rect=(float(px), px + 1.0, float(py), py + 1.0)))
            x, y = view.to_camera(gi * cw + px + 0.5, gj * ch + py + 0.5)
            c = cv2.remap(lin, x.astype(np.float32), y.astype(np.float32), cv2.INTER_LINEAR,
                          borderMode=cv2.BORDER_REFLECT)
            shown.append(_epaper_show(c, extra)[1] if layout == "epaper" else c)

    cross = np.eye(3, dtype=np.float32) * (1 - 2 * p["cross"]) + p["cross"]
    sig_c = (p["sigma_g"] * p["red"], p["sigma_g"], p["sigma_g"] * p["blue"])
    panel_blur = extra.get("lens", 0.0)
    su, sv = [], []
    for c in range(3):
        var = sig_c[c] ** 2 + p["aperture"] ** 2 / 12
        cov = np.eye(2) * var + (p["ois"] ** 2 / 12) * np.outer(p["ois_dir"], p["ois_dir"])
        # Panel-axis deviations of the projected Gaussian: the diagonal of J cov J^T.
        su.append(np.sqrt(cov[0, 0] * ju[0] ** 2 + 2 * cov[0, 1] * ju[0] * ju[1] + cov[1, 1] * ju[1] ** 2
                          + panel_blur ** 2).reshape(-1))
        sv.append(np.sqrt(cov[0, 0] * jv[0] ** 2 + 2 * cov[0, 1] * jv[0] * jv[1] + cov[1, 1] * jv[1] ** 2
                          + panel_blur ** 2).reshape(-1))
    args = (u.reshape(-1), v.reshape(-1), np.stack(su), np.stack(sv))
    seen = np.stack(lights, 2) @ cross.T  # camera colours of each sub-pixel's light
    img = _render(*args, subs, seen, cw, ch, (j0, i0)).T.reshape(H, W, 3)
    tgt_lin = _render(*args, full, np.stack(shown, 2) @ cross.T, cw, ch, (j0, i0)).T.reshape(H, W, 3)
    img = strength * img + (1 - strength) * tgt_lin

    # Sensor.
    cfa = _cfa(H, W, p["rgbw"], p["phase"])
    white = img.sum(-1) * (2.2 / 3)
    scale_raw = 1.0 / 2.2 if p["rgbw"] else 1.0  # exposed for the white pixels, which clip first
    planes = np.concatenate([img, white[..., None]], -1) * scale_raw * p["exposure"]
    sig = np.take_along_axis(planes, cfa[..., None], -1)[..., 0]
    e = sig * p["well"]
    noisy = (e + np.sqrt(np.maximum(e, 0) + p["read"] ** 2) * rng.standard_normal(e.shape)) / p["well"]
    raw = (np.clip(np.round(np.clip(noisy, 0, 1) * 1023), 0, 1023) / 1023).astype(np.float32)
    if p["rgbw"]:
        rgb, _ = _demosaic_rgbw(raw, cfa)
    else:
        rgb = _demosaic_bayer(raw, cfa)
    rgb = rgb / (scale_raw * p["exposure"])
    err = np.eye(3) + rng.uniform(-p["ccm_err"], p["ccm_err"], (3, 3))
    ccm = (np.linalg.inv(cross) @ err).astype(np.float32)
    sigma_n = math.sqrt(0.25 / p["well"] + (p["read"] / p["well"]) ** 2) / scale_raw
    inp = _isp(rgb @ ccm.T, p, sigma_n)
    tgt = np.clip(np.rint(_transfer((tgt_lin @ np.linalg.inv(cross).T.astype(np.float32)) * p["exposure"], p) * 255),
                  0, 255).astype(np.uint8)
    if strength == 0:
        tgt = inp.copy()
    sigma_green = math.sqrt(sig_c[1] ** 2 + p["aperture"] ** 2 / 12)
    info = dict(pitch=pitch, beat=_harmonic_beat(subs, cw, ch, jac0, sigma_green), layout=layout,
                strength=float(strength))
    return inp, tgt, info
