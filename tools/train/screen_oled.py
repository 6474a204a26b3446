"""Screen moire, generator "oled": an OLED phone screen photographed by a phone with a
Quad-Bayer sensor and a multi-frame merge. Written apart from the other screen generators
(supersampled mask, rays, exact area integrals, Fourier harmonics): here the panel's
sub-pixels are point emitters splatted forward onto the sensor plane.

    snap(photo_rgb, rng, strength=None, pitch=None, roll_deg=None)
        -> (input uint8 HxWx3, target uint8 HxWx3, info)

Geometry: a pinhole camera (focal length 0.7-1.1 frame widths, a wide phone lens) looking at
the panel plane turned by a yaw and tilt (up to 20 degrees; within 3 degrees for the wide
bands) and a roll (0-15 degrees, most within 2), scaled so that the pitch at the frame's
centre is the drawn one (0.5-2 camera px per panel px; 35 % within 0.2-2 % of 1: bands of 50
to 500 px, 30 % beating at 4-8 px, 15 % near 0.5 or 2, 20 % anywhere). Each panel pixel holds
the photo's colour at its centre (in linear light).

Panel (OLED layouts): diamond (green at every pixel, red and blue alternating on a
checkerboard, larger than green), RGB delta (the three colours on a triangle, every other row
shifted by half a pixel), S-stripe (red and green stacked, a tall blue beside them) and
PenTile RGBG. Each sub-pixel is a point of light at its own position within the pixel,
carrying the pixel's light of its colour times the pixel's area over its count of that colour
(so the mean light is the held colour's), splatted bilinearly onto a grid of 3 samples per
camera pixel and widened by the emitter's own size. Angular emission: an OLED's micro-cavity
sends each colour out with its own falloff cos(theta)^a (a of 0-1.5 per colour, blue most),
theta the angle at which the camera sees that point of the panel; the target carries it too.

Lens: a Gaussian blur per colour that grows towards the corners (sigma0 0.05-0.35 px, times
1 + (0.3-1.5) r^2, red and blue a little wider: field-varying, chromatic), then the pixel's
aperture (40-100 % of its width, a microlens); vignetting of 30-60 % at the corners before the sensor, undone by the lens-shading
gain after it (so the corners are noisier). Sensor: Quad-Bayer (2 x 2 pixels of one colour,
RGGB quads, a random phase), per-position gain mismatch inside each quad (1-3 %, half of it
left after calibration), Poisson-Gaussian noise and 10-bit raw; in 70 % of the shots the
full-resolution readout demosaicked by normalised convolution per colour plus the raw's own
residual detail, in 30 % a 2 x 2 binned readout (a Bayer frame of half the size) demosaicked
the same way and upscaled twice (the target binned and upscaled alike). Multi-frame merge:
1-4 frames with hand shake of 0.2-1.5 px between them (the panel's phase moves, the moire
with it), aligned with an error of up to 0.15 px and merged with weights that fall with the
difference from the reference frame against its expected noise. ISP: a tone curve (sRGB with
a mild S-curve, the target's too), a chroma median in half the shots, a local-contrast boost
of luma (its difference from a bilateral base, gain 0.2-1.0) in 70 %, and WebP compression
(an intra codec with deblocking, quality 55-92) as a phone's HEIF would be.

Target: the panel's held colours without the sub-pixel structure through the same lens and
pixels (binned when the shot is), with the emission falloff and tone curve; no noise, merge
or ISP. Strength s blends the structure towards the held colours (faint moire, s < 1, keeps
the target); s = 0 takes the input itself as the target.

info: pitch, beat (period in camera px of the widest aliased band of the panel's
fundamental, one cycle a panel pixel, at the frame's centre; inf when it does not alias),
layout, strength.
"""

import math

import cv2
import numpy as np

LAYOUTS = ("diamond", "delta", "s_stripe", "rgbg")
S = 3  # splat grid samples per camera pixel


def _lin(srgb8):
    x = srgb8.astype(np.float32) / 255.0
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4).astype(np.float32)


def _tone(lin, contrast):
    x = np.clip(lin, 0.0, 1.0)
    s = np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)
    s = s + contrast * s * (1 - s) * (2 * s - 1)  # a mild S around mid-grey
    return np.clip(np.rint(s * 255.0), 0, 255).astype(np.uint8)


def _draw_pitch(rng):
    r = rng.random()
    sign = 1.0 if rng.random() < 0.5 else -1.0
    if r < 0.35:
        return 1.0 + sign * rng.uniform(0.002, 0.02)
    if r < 0.65:
        return 1.0 / (1.0 + sign / rng.uniform(4.0, 8.0))
    if r < 0.8:
        base = 0.5 if rng.random() < 0.5 else 2.0
        return base * (1.0 + sign * rng.uniform(0.01, 0.1))
    return float(np.exp(rng.uniform(math.log(0.5), math.log(2.0))))


# --- geometry: panel (u, v) in panel pixels <-> camera (x, y) in pixels ---------------------
def _rot(yaw, tilt, roll):
    cy, sy, ct, st, cr, sr = (math.cos(yaw), math.sin(yaw), math.cos(tilt), math.sin(tilt), math.cos(roll),
                              math.sin(roll))
    ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    rx = np.array([[1, 0, 0], [0, ct, -st], [0, st, ct]])
    rz = np.array([[cr, -sr, 0], [sr, cr, 0], [0, 0, 1]])
    return ry @ rx @ rz


class _View:
    """A homography from the panel plane to the camera frame, scaled so that the pitch at the
    frame's centre is `pitch`; also the angle each panel point is seen at."""

    def __init__(self, h, w, pitch, yaw, tilt, roll, focal):
        self.h, self.w, self.f = h, w, focal
        rot = _rot(yaw, tilt, roll)
        self.normal = rot[:, 2]
        k = np.array([[focal, 0, w / 2 - 0.5], [0, focal, h / 2 - 0.5], [0, 0, 1.0]])
        # The panel's centre on the optical axis at distance `focal`: one panel unit is then
        # one camera pixel at the centre when seen head-on; scaled to the pitch below.
        self.hom = k @ np.column_stack([rot[:, 0], rot[:, 1], np.array([0, 0, focal])])
        j = self.jacobian(0.0, 0.0)
        scale = pitch / math.sqrt(abs(np.linalg.det(j)))
        self.hom = self.hom @ np.diag([scale, scale, 1.0])
        self.inv = np.linalg.inv(self.hom)

    def to_camera(self, u, v):
        m = self.hom
        d = m[2, 0] * u + m[2, 1] * v + m[2, 2]
        return (m[0, 0] * u + m[0, 1] * v + m[0, 2]) / d, (m[1, 0] * u + m[1, 1] * v + m[1, 2]) / d

    def to_panel(self, x, y):
        m = self.inv
        d = m[2, 0] * x + m[2, 1] * y + m[2, 2]
        return (m[0, 0] * x + m[0, 1] * y + m[0, 2]) / d, (m[1, 0] * x + m[1, 1] * y + m[1, 2]) / d

    def jacobian(self, u, v, e=0.5):
        """d(camera)/d(panel) at a panel point."""
        xu1, yu1 = self.to_camera(u + e, v)
        xu0, yu0 = self.to_camera(u - e, v)
        xv1, yv1 = self.to_camera(u, v + e)
        xv0, yv0 = self.to_camera(u, v - e)
        return np.array([[xu1 - xu0, xv1 - xv0], [yu1 - yu0, yv1 - yv0]]) / (2 * e)

    def cos_view(self, x, y):
        """Cosine of the angle between the panel's normal and the ray to camera pixel (x, y)."""
        rx, ry = x - (self.w / 2 - 0.5), y - (self.h / 2 - 0.5)
        n = np.sqrt(rx * rx + ry * ry + self.f * self.f)
        c = -(self.normal[0] * rx + self.normal[1] * ry + self.normal[2] * self.f) / n
        return np.clip(np.abs(c), 0.05, 1.0)


def _beat(view):
    """Widest aliased band of the one-cycle-a-panel-pixel fundamentals at the frame's centre."""
    u0, v0 = view.to_panel(view.w / 2 - 0.5, view.h / 2 - 0.5)
    jac = np.linalg.inv(view.jacobian(u0, v0))  # d(panel)/d(camera)
    best = 0.0
    for k in ((1.0, 0.0), (0.0, 1.0)):
        f = jac.T @ np.array(k)  # cycles per camera pixel
        a = f - np.rint(f)
        n = float(np.hypot(*a))
        if n > 1e-6:
            best = max(best, 1.0 / n)
    return best if best >= 2.0 else math.inf


# --- panel layouts: (colour, du, dv, size) per emitter over a cell of (cu, cv) pixels; whether
# red and blue trade places on odd rows, whether odd rows are shifted by half a pixel ---------
def _layout(name, rng):
    g, rb = rng.uniform(0.18, 0.28), rng.uniform(0.28, 0.4)
    if name == "diamond":  # 2 x 1 cell: R at (0, 0), B at (1, 0) and the reverse on odd rows; G everywhere
        em = [(0, 0.25, 0.5, rb), (2, 1.25, 0.5, rb), (1, 0.75, 0.25, g), (1, 1.75, 0.25, g)]
        return em, (2, 1), True, False
    if name == "delta":  # R, G, B on a triangle, odd rows shifted by half a pixel
        s = rng.uniform(0.25, 0.35)
        em = [(0, 0.2, 0.3, s), (1, 0.75, 0.3, s), (2, 0.5, 0.75, s)]
        return em, (1, 1), False, True
    if name == "s_stripe":  # red over green on the left, a tall blue on the right
        em = [(0, 0.25, 0.25, rb * 0.8), (1, 0.25, 0.72, g), (2, 0.72, 0.5, rb)]
        return em, (1, 1), False, False
    em = [(0, 0.3, 0.5, rb), (1, 0.8, 0.5, g), (2, 1.3, 0.5, rb), (1, 1.8, 0.5, g)]  # PenTile RGBG
    return em, (2, 1), False, False


def _held(view, photo_lin, xs, ys):
    """The colour each panel pixel holds, at camera samples (xs, ys): the photo at the camera
    position of the centre of the panel pixel under the sample."""
    u, v = view.to_panel(xs, ys)
    cx, cy = view.to_camera(np.floor(u) + 0.5, np.floor(v) + 0.5)
    return cv2.remap(photo_lin, cx.astype(np.float32), cy.astype(np.float32), cv2.INTER_LINEAR,
                     borderMode=cv2.BORDER_REFLECT)


def _sample(img, x, y):
    """Bilinear samples of img at the points (x, y), any number of them."""
    n = x.size
    rows = -(-n // 1024)
    pad = rows * 1024 - n
    mx = np.pad(x.astype(np.float32), (0, pad)).reshape(rows, 1024)
    my = np.pad(y.astype(np.float32), (0, pad)).reshape(rows, 1024)
    out = cv2.remap(img, mx, my, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    return out.reshape(-1, img.shape[2])[:n]


def _splat(view, photo_lin, layout, shift, gh, gw):
    """Each colour's sub-pixel light on the grid (S samples a camera pixel), its mean the held colour's."""
    em, (cu, _), swap, shifted = layout
    corners = [view.to_panel(x, y) for x in (-2, view.w + 2) for y in (-2, view.h + 2)]
    us, vs = [c[0] for c in corners], [c[1] for c in corners]
    u0, u1 = int(math.floor(min(us))) - 2, int(math.ceil(max(us))) + 2
    v0, v1 = int(math.floor(min(vs))) - 2, int(math.ceil(max(vs))) + 2
    u0 -= u0 % cu
    jj, ii = np.mgrid[v0:v1, u0:u1:cu]
    jj, ii = jj.ravel().astype(np.float64), ii.ravel().astype(np.float64)
    planes = [np.zeros(gh * gw, np.float64) for _ in range(3)]
    counts = [sum(1 for e in em if e[0] == c) for c in range(3)]
    odd = (jj % 2) == 1
    for colour, du, dv, size in em:
        c = colour
        if swap:  # diamond: red and blue trade places on odd rows
            c = np.where(odd & (colour != 1), 2 - colour, colour)
        off = np.where(odd, 0.5, 0.0) if shifted else 0.0
        pu, pv = ii + du + off, jj + dv
        pix_u = np.floor(pu)  # the panel pixel this sub-pixel belongs to
        hx, hy = view.to_camera(pix_u + 0.5, np.floor(pv) + 0.5)
        ex, ey = view.to_camera(pu, pv)
        ex, ey = ex + shift[0], ey + shift[1]
        inside = (ex > -1) & (ex < view.w) & (ey > -1) & (ey < view.h)
        if not inside.any():
            continue
        hx, hy, ex, ey = hx[inside], hy[inside], ex[inside], ey[inside]
        cc = np.broadcast_to(c, inside.shape)[inside] if np.ndim(c) else np.full(hx.shape, c)
        val = _sample(photo_lin, hx, hy)
        # Light of one emitter: the pixel's held value times its area (in grid samples) over
        # the number of emitters of its colour in a pixel.
        xa, ya = view.to_camera(pix_u + 1.5, np.floor(pv) + 0.5)
        xb, yb = view.to_camera(pix_u + 0.5, np.floor(pv) + 1.5)
        area = np.abs((xa[inside] - hx) * (yb[inside] - hy) - (ya[inside] - hy) * (xb[inside] - hx)) * S * S
        gx, gy = (ex + 0.5) * S - 0.5, (ey + 0.5) * S - 0.5
        x0, y0 = np.floor(gx).astype(np.int64), np.floor(gy).astype(np.int64)
        fx, fy = gx - x0, gy - y0
        for ch in range(3):
            sel = cc == ch
            if not sel.any():
                continue
            light = val[sel, ch] * area[sel] * cu / counts[ch]
            for ox, oy, wgt in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy),
                                (1, 1, fx * fy)):
                xi, yi = x0[sel] + ox, y0[sel] + oy
                ok = (xi >= 0) & (xi < gw) & (yi >= 0) & (yi < gh)
                planes[ch] += np.bincount(yi[ok] * gw + xi[ok], weights=(light * wgt[sel])[ok], minlength=gh * gw)
    return [p.reshape(gh, gw).astype(np.float32) for p in planes]


# --- lens, sensor, merge, ISP ----------------------------------------------------------------
def _lens(planes, sig0, field, chroma, fill, h, w):
    """Per colour, a Gaussian blur growing with the field (three widths blended by r^2), then
    the camera pixel's aperture (a box of `fill` of its width, at the pixel's centre)."""
    gh, gw = planes[0].shape
    yy, xx = np.mgrid[0:gh, 0:gw].astype(np.float32)
    t = 2 * np.clip((((xx + 0.5) / S - w / 2) ** 2 + ((yy + 0.5) / S - h / 2) ** 2) / ((w / 2) ** 2 + (h / 2) ** 2),
                    0, 1)
    fr = np.where(t < 1, t, t - 1)
    side = max(0.0, (fill * S - 1) / 2)  # S = 3: the pixel's centre is grid sample 3i + 1
    box = np.array([side, 1.0, side], np.float32) / (1 + 2 * side)
    out = []
    for c, p in enumerate(planes):
        levels = [cv2.GaussianBlur(p, (0, 0), sig0 * chroma[c] * (1 + field * q) * S) for q in (0.0, 0.5, 1.0)]
        lo = np.where(t < 1, levels[0], levels[1])
        hi = np.where(t < 1, levels[1], levels[2])
        img = cv2.sepFilter2D(lo + (hi - lo) * fr, -1, box, box, borderType=cv2.BORDER_REFLECT)
        out.append(img[S // 2::S, S // 2::S][:h, :w])
    return np.stack(out, -1)


def _quad_cfa(h, w, py, px):
    """Colour index per pixel of a Quad-Bayer mosaic (RGGB quads of 2 x 2) at phase (py, px)."""
    yy, xx = np.mgrid[0:h, 0:w]
    qy, qx = ((yy + py) // 2) % 2, ((xx + px) // 2) % 2
    return np.where((qy == 0) & (qx == 0), 0, np.where((qy == 1) & (qx == 1), 2, 1))


def _nc_demosaic(raw, cfa, detail, sig):
    """Normalised convolution of each colour's samples, plus the raw's residual detail (each
    sample's difference from its own colour's smooth estimate, spread a little)."""
    est = []
    for c in range(3):
        m = (cfa == c).astype(np.float32)
        num = cv2.GaussianBlur(raw * m, (0, 0), sig[c])
        den = cv2.GaussianBlur(m, (0, 0), sig[c])
        est.append(num / np.maximum(den, 1e-6))
    est = np.stack(est, -1)
    own = np.take_along_axis(est, cfa[..., None], -1)[..., 0]
    res = cv2.GaussianBlur(raw - own, (0, 0), 0.5)
    return est + detail * res[..., None]


def _expose(lin, rng, p):
    """One frame's raw readout: vignetting, per-colour sensitivity, quad gain mismatch, noise."""
    h, w = lin.shape[:2]
    cfa = p["cfa"]
    sens = np.array([p["sens"][0], 1.0, p["sens"][1]], np.float32)
    light = np.take_along_axis(lin, cfa[..., None], -1)[..., 0] * sens[cfa] * p["vig"] * p["expo"] * p["mismatch"]
    e = rng.poisson(np.clip(light, 0, None) * p["well"]).astype(np.float32) / p["well"]
    e += rng.standard_normal(e.shape).astype(np.float32) * p["read"]
    e = np.clip(np.rint(e * 1023), 0, 1023) / 1023
    return e / (sens[cfa] * p["vig"] * p["expo"] * p["calib"])  # white balance and lens shading undone


def _readout(raw, p):
    if not p["binned"]:
        return _nc_demosaic(raw, p["cfa"], p["detail"], (1.1, 0.9, 1.1))
    h, w = raw.shape
    small = raw.reshape(h // 2, 2, w // 2, 2).mean(axis=(1, 3))
    cfa = p["cfa"][0::2, 0::2]
    rgb = _nc_demosaic(small, cfa, p["detail"], (0.9, 0.7, 0.9))
    return cv2.resize(rgb, (w, h), interpolation=cv2.INTER_LINEAR)


def _merge(frames, shifts, err, strength_c, noise_var):
    """Frames aligned to the first (by their shift, with an error) and merged with weights
    that fall with their difference from it against the expected noise."""
    ref = frames[0]
    acc, wsum = ref.copy(), np.ones(ref.shape[:2], np.float32)
    h, w = ref.shape[:2]
    for f, (dx, dy), (ex, ey) in zip(frames[1:], shifts[1:], err[1:]):
        m = np.float32([[1, 0, dx + ex], [0, 1, dy + ey]])
        al = cv2.warpAffine(f, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
        d = cv2.GaussianBlur(((al - ref) ** 2).sum(-1), (0, 0), 1.5)
        wk = np.exp(-d / (strength_c * noise_var))
        acc += al * wk[..., None]
        wsum += wk
    return acc / wsum[..., None]


def _isp(rgb8, rng):
    ycc = cv2.cvtColor(rgb8, cv2.COLOR_RGB2YCrCb)
    if rng.random() < 0.5:
        k = 3 if rng.random() < 0.6 else 5
        for c in (1, 2):
            ycc[..., c] = cv2.medianBlur(np.ascontiguousarray(ycc[..., c]), k)
    if rng.random() < 0.7:
        y = ycc[..., 0].astype(np.float32)
        base = cv2.bilateralFilter(y, 7, rng.uniform(8, 25), rng.uniform(1.5, 3.5))
        ycc[..., 0] = np.clip(np.rint(y + rng.uniform(0.2, 1.0) * (y - base)), 0, 255).astype(np.uint8)
    rgb = cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB)
    ok, buf = cv2.imencode(".webp", np.ascontiguousarray(rgb[..., ::-1]),
                           [cv2.IMWRITE_WEBP_QUALITY, int(rng.integers(55, 93))])
    return np.ascontiguousarray(cv2.imdecode(buf, cv2.IMREAD_COLOR)[..., ::-1])


# --- the shot ------------------------------------------------------------------------------
def snap(photo_rgb, rng, strength=None, pitch=None, roll_deg=None):
    h, w = photo_rgb.shape[:2]
    if strength is None:
        r = rng.random()
        strength = rng.uniform(0.6, 1.0) if r < 0.7 else (rng.uniform(0.05, 0.4) if r < 0.85 else 0.0)
    if pitch is None:
        pitch = _draw_pitch(rng)
    if roll_deg is None:
        roll_deg = rng.uniform(-2, 2) if rng.random() < 0.6 else rng.uniform(-15, 15)
    wide = abs(pitch - 1) < 0.05 or abs(pitch - 0.5) < 0.025 or abs(pitch - 2) < 0.1
    lim = 3.0 if wide else 20.0
    yaw, tilt = (math.radians(rng.uniform(-lim, lim)) for _ in range(2))
    view = _View(h, w, pitch, yaw, tilt, math.radians(roll_deg), w * rng.uniform(0.7, 1.1))
    name = LAYOUTS[int(rng.integers(len(LAYOUTS)))]
    layout = _layout(name, rng)
    falloff = np.array([rng.uniform(0, 0.8), rng.uniform(0, 1.0), rng.uniform(0.3, 1.5)])
    sig0, field = rng.uniform(0.05, 0.35), rng.uniform(0.3, 1.5)
    fill = rng.uniform(0.4, 1.0)
    chroma = (rng.uniform(1.0, 1.3), 1.0, rng.uniform(1.0, 1.4))
    vig = rng.uniform(0.3, 0.6)
    frames_n = 1 if rng.random() < 0.3 else int(rng.integers(2, 5))
    shake = rng.uniform(0.2, 1.5)
    shifts = [(0.0, 0.0)] + [tuple(rng.normal(0, shake, 2)) for _ in range(frames_n - 1)]
    err = [(0.0, 0.0)] + [tuple(rng.uniform(-0.15, 0.15, 2)) for _ in range(frames_n - 1)]
    binned = rng.random() < 0.3
    contrast = rng.uniform(0.0, 0.35)

    photo = _lin(photo_rgb)
    gh, gw = h * S, w * S
    gy, gx = np.mgrid[0:gh, 0:gw].astype(np.float64)
    gx, gy = (gx + 0.5) / S - 0.5, (gy + 0.5) / S - 0.5
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    cosv = view.cos_view(xx, yy)
    emission = np.stack([cosv ** a for a in falloff], -1).astype(np.float32)
    sizes = [max([e[3] for e in layout[0] if e[0] == c]) * pitch / math.sqrt(12) for c in range(3)]

    def lens_image(dx, dy, structured):
        held = _held(view, photo, gx - dx, gy - dy)
        light = [np.ascontiguousarray(held[..., c]) for c in range(3)]
        if structured and strength > 0:
            planes = _splat(view, photo, layout, (dx, dy), gh, gw)
            for c in range(3):  # the emitters' own size, then the blend towards the held colours
                sub = cv2.GaussianBlur(planes[c], (0, 0), sizes[c] * S) if sizes[c] * S > 0.25 else planes[c]
                light[c] = light[c] + strength * (sub - light[c])
        return _lens(light, sig0, field, chroma, fill, h, w) * emission

    r2 = ((xx - w / 2) ** 2 + (yy - h / 2) ** 2) / ((w / 2) ** 2 + (h / 2) ** 2)
    mismatch = 1 + rng.uniform(0.01, 0.03) * rng.standard_normal((2, 2))
    calib = 1 + 0.5 * (mismatch - 1)
    py, px = int(rng.integers(2)) * 2, int(rng.integers(2)) * 2
    p = dict(cfa=_quad_cfa(h, w, py, px), sens=(rng.uniform(0.5, 0.8), rng.uniform(0.5, 0.85)),
             vig=(1 - vig * r2).astype(np.float32), expo=rng.uniform(0.7, 0.95), well=rng.uniform(1500, 15000),
             read=rng.uniform(0.3, 1.5) / 1023, binned=binned, detail=rng.uniform(0.5, 1.0),
             mismatch=np.tile(mismatch, (h // 2, w // 2)).astype(np.float32),
             calib=np.tile(calib, (h // 2, w // 2)).astype(np.float32))
    frames = [_readout(_expose(lens_image(dx, dy, True), rng, p), p) for dx, dy in shifts]
    noise_var = float(np.mean(np.maximum(frames[0], 0))) / p["well"] / p["expo"] + p["read"] ** 2
    merged = _merge(frames, shifts, err, rng.uniform(2.0, 8.0), 3 * noise_var) if frames_n > 1 else frames[0]
    inp = _isp(_tone(merged, contrast), rng)
    target = lens_image(0.0, 0.0, False)
    if binned:
        small = cv2.resize(target, (w // 2, h // 2), interpolation=cv2.INTER_AREA)
        target = cv2.resize(small, (w, h), interpolation=cv2.INTER_LINEAR)
    tgt = _tone(target, contrast)
    info = dict(pitch=float(pitch), beat=_beat(view), layout=name, strength=float(strength), frames=frames_n,
                binned=binned)
    if strength <= 0.0:
        tgt = inp.copy()
    return inp, tgt, info
