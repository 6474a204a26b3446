"""Screen moire, generator "harmonic": the panel's light as a Fourier series, each harmonic
carried through the optics analytically and sampled at the camera pixels. Written apart from
screen_panel.py (supersampled binary mask), screen_sampled.py (rays through a lens) and
screen_optics.py (exact area integrals): nothing here is rendered finer than a camera pixel.

    capture(photo_rgb, rng, strength=None, pitch=None, roll_deg=None)
        -> (input uint8 HxWx3, target uint8 HxWx3, info)

Panel: one period cell (stripes RGB or BGR, in columns or rows, an S-stripe with stacked
sub-pixels, PenTile RGBG over two pixels, a triangular delta over two rows) with soft-edged
sub-pixels of random fill, drawn once at 48 samples a panel pixel; its FFT gives the
coefficients of the harmonics up to the third order per axis. Geometry: camera pixel ->
panel coordinates through a pitch (0.5 to 2 camera pixels per panel pixel, near 1 for wide
bands, near 1/(1 +- 1/b) for beats of b = 3-9 px, near 2 and 0.5 for fine carriers), a roll of
0 to 15 degrees, a keystone and a barrel term, so the local frequency of each harmonic
drifts over the frame (the Jacobian by finite differences). Optics per harmonic at its local
frequency f (cycles per camera pixel): the diffraction MTF of a round aperture (cut-off 1.3
to 3 cycles a pixel) times a Gaussian defocus whose width differs per colour,
the pixel aperture (sinc of a fill of 0.5 to 1), and in half the shots a two-spot birefringent low-pass
filter (|cos(pi d f)| per axis). The photo, in linear light, multiplies the panel's light and
is blurred by the same lens; the target is the photo times the panel's mean light (the
harmonic (0, 0)). Camera: spectral crosstalk (a colour matrix near identity, applied to the
target too), a random-phase RGGB/BGGR mosaic with shot and read noise, OpenCV's edge-aware or
VNG demosaic, a tone curve (sRGB or a filmic curve, the same for the target), a bilateral
chroma denoise or none, an unsharp mask, JPEG at 70-96. Faint moire keeps the target;
absent moire (no panel) takes the input as the target.

info: pitch, beat (period in camera pixels of the widest aliased band of the fundamental,
inf when none), layout, strength.
"""

import math

import cv2
import numpy as np

LAYOUTS = ("stripe", "stripe_bgr", "stripe_rows", "s_stripe", "pentile", "delta")
CELL = 48  # samples per panel pixel of the period cell
ORDER = 3  # harmonics up to this order per axis (in units of the cell's period)


def _soft_rect(yy, xx, y0, y1, x0, x1, soft):
    """A rectangle of the cell with edges blurred over `soft` panel pixels."""
    def edge(t, a, b):
        return np.clip((t - a) / soft + 0.5, 0, 1) * np.clip((b - t) / soft + 0.5, 0, 1)
    return edge(yy, y0, y1) * edge(xx, x0, x1)


def cell(layout, rng):
    """(masks 3 x cy x cx, period in panel pixels (py, px)) of one period of the layout."""
    fill_x, fill_y = rng.uniform(0.55, 0.95), rng.uniform(0.6, 0.95)
    soft = rng.uniform(0.02, 0.12)
    if layout in ("pentile",):
        py, px = 2, 2
    elif layout == "delta":
        py, px = 2, 1
    else:
        py, px = 1, 1
    yy, xx = np.mgrid[0:py * CELL, 0:px * CELL].astype(np.float64) / CELL + 0.5 / CELL
    m = np.zeros((3, py * CELL, px * CELL))
    if layout in ("stripe", "stripe_bgr", "stripe_rows"):
        order = (0, 1, 2) if layout != "stripe_bgr" else (2, 1, 0)
        w = fill_x / 3
        for k, ch in enumerate(order):
            a = k / 3 + (1 / 3 - w) / 2
            if layout == "stripe_rows":
                m[ch] = _soft_rect(xx, yy, (1 - fill_y) / 2, (1 + fill_y) / 2, a, a + w, soft)
            else:
                m[ch] = _soft_rect(yy, xx, (1 - fill_y) / 2, (1 + fill_y) / 2, a, a + w, soft)
    elif layout == "s_stripe":  # red and green stacked on the left half, blue tall on the right
        h = fill_y / 2
        m[0] = _soft_rect(yy, xx, 0.05, 0.05 + h * 0.9, 0.05, 0.05 + fill_x / 2, soft)
        m[1] = _soft_rect(yy, xx, 0.55, 0.55 + h * 0.8, 0.05, 0.05 + fill_x / 2, soft)
        m[2] = _soft_rect(yy, xx, (1 - fill_y) / 2, (1 + fill_y) / 2, 0.5, 0.5 + fill_x / 2, soft)
    elif layout == "pentile":  # RG / BG over two pixels: green at every pixel, red and blue alternate
        g = 0.35 * fill_x
        for cy in range(2):
            for cx in range(2):
                ch = 0 if (cy + cx) % 2 == 0 else 2
                m[ch] += _soft_rect(yy, xx, cy + 0.1, cy + 0.1 + fill_y * 0.8, cx + 0.05, cx + 0.05 + fill_x * 0.55, soft)
                m[1] += _soft_rect(yy, xx, cy + 0.3, cy + 0.3 + g * 1.2, cx + 0.62, cx + 0.62 + g, soft)
    else:  # delta: three sub-pixels per pixel, the second row shifted by half a pixel
        w = fill_x / 3
        for r in range(2):
            for k in range(3):
                a = (k / 3 + (1 / 3 - w) / 2 + 0.5 * r) % 1.0
                for shift in (0.0, -1.0):
                    m[k] += _soft_rect(yy, xx, r + (1 - fill_y) / 2, r + (1 + fill_y) / 2, a + shift, a + shift + w, soft)
    return np.clip(m, 0, 1), (py, px)


def harmonics(masks, period):
    """[(ky, kx) cycles per panel pixel, coefficient per channel (3,) complex]; the (0, 0)
    coefficient is the mean light of each channel."""
    py, px = period
    spec = np.fft.fft2(masks, axes=(1, 2)) / (masks.shape[1] * masks.shape[2])
    out = []
    for n in range(-ORDER * py, ORDER * py + 1):
        for m in range(-ORDER * px, ORDER * px + 1):
            c = spec[:, n % masks.shape[1], m % masks.shape[2]]
            if (n, m) == (0, 0) or np.abs(c).max() > 0.004:
                out.append(((n / py, m / px), c))
    return out


def draw_pitch(rng):
    """Camera pixels per panel pixel and a label of the regime."""
    r = rng.random()
    sign = 1.0 if rng.random() < 0.5 else -1.0
    if r < 0.3:
        return 1.0 + sign * rng.uniform(0.003, 0.04)
    if r < 0.55:
        b = rng.uniform(3.0, 9.0)
        return 1.0 / (1.0 + sign / b)
    if r < 0.7:
        return rng.uniform(1.75, 2.0)
    if r < 0.8:
        return rng.uniform(0.5, 0.65)
    return rng.uniform(0.5, 2.0)


def _geometry(h, w, pitch, rng, roll_deg=None):
    """Panel coordinates (v, u) of each camera pixel centre, and the Jacobian d(v,u)/d(y,x)."""
    th = math.radians(rng.uniform(0, 15)) * (1 if rng.random() < 0.5 else -1)
    if roll_deg is not None:
        th = math.radians(roll_deg)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    cy, cx = (h - 1) / 2, (w - 1) / 2
    y, x = (yy - cy) / max(h, w), (xx - cx) / max(h, w)  # about -0.5 ... 0.5
    k1 = rng.uniform(-0.08, 0.08)
    kx, ky = rng.uniform(-0.06, 0.06, 2)
    r2 = x * x + y * y
    den = 1.0 + kx * x + ky * y
    xd, yd = x * (1 + k1 * r2) / den, y * (1 + k1 * r2) / den
    s = max(h, w) / pitch
    u = s * (math.cos(th) * xd - math.sin(th) * yd) + rng.uniform(0, 6)
    v = s * (math.sin(th) * xd + math.cos(th) * yd) + rng.uniform(0, 6)
    jac = np.empty((h, w, 2, 2))
    for i, a in enumerate((v, u)):
        gy, gx = np.gradient(a)
        jac[..., i, 0], jac[..., i, 1] = gy, gx
    return v, u, jac


def _diffraction(nu):
    """MTF of a circular aperture at nu times its cut-off frequency."""
    nu = np.clip(nu, 0, 1)
    return 2 / np.pi * (np.arccos(nu) - nu * np.sqrt(1 - nu * nu))


def _srgb_to_lin(x):
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def _tone(lin, kind):
    lin = np.clip(lin, 0, 1)
    if kind == "srgb":
        return np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * np.power(lin, 1 / 2.4) - 0.055)
    a = np.power(lin, 1 / 2.2)  # filmic: a gentle S in the mid tones
    return a + 0.25 * a * (1 - a) * (2 * a - 1)


_DEMOSAIC = {"RGGB": (cv2.COLOR_BayerBG2RGB_EA, cv2.COLOR_BayerBG2RGB_VNG),
             "BGGR": (cv2.COLOR_BayerRG2RGB_EA, cv2.COLOR_BayerRG2RGB_VNG)}


def _mosaic(lin, pattern):
    h, w, _ = lin.shape
    raw = np.empty((h, w))
    order = ((0, 1), (1, 2)) if pattern == "RGGB" else ((2, 1), (1, 0))
    for dy in range(2):
        for dx in range(2):
            raw[dy::2, dx::2] = lin[dy::2, dx::2, order[dy][dx]]
    return raw


def _camera(lin, rng, tone, noisy):
    """Linear camera RGB (H x W x 3, about 0 ... 1) -> uint8 through sensor and ISP."""
    pattern = "RGGB" if rng.random() < 0.5 else "BGGR"
    raw = _mosaic(lin, pattern)
    if noisy:
        gain = rng.uniform(1500, 10000)  # electrons at full scale
        raw = rng.poisson(np.clip(raw, 0, None) * gain) / gain + rng.normal(0, rng.uniform(0.0005, 0.003), raw.shape)
    raw16 = np.clip(np.rint(raw * 65535), 0, 65535).astype(np.uint16)
    ea, vng = _DEMOSAIC[pattern]
    if rng.random() < 0.5:
        rgb = cv2.cvtColor(raw16, ea).astype(np.float64) / 65535
    else:  # VNG takes 8 bits
        raw8 = np.clip(np.rint(_tone(raw, "srgb") * 255), 0, 255).astype(np.uint8)
        rgb = _srgb_to_lin(cv2.cvtColor(raw8, vng).astype(np.float64) / 255)
    return rgb


def _isp(rgb01, rng):
    """Tone-mapped RGB in [0, 1] -> uint8: chroma denoise, unsharp mask, JPEG."""
    img = np.clip(np.rint(rgb01 * 255), 0, 255).astype(np.uint8)
    if rng.random() < 0.6:
        ycc = cv2.cvtColor(img, cv2.COLOR_RGB2YCrCb)
        d = int(rng.integers(3, 8))
        for c in (1, 2):
            ycc[..., c] = cv2.bilateralFilter(ycc[..., c], d, rng.uniform(10, 30), d)
        img = cv2.cvtColor(ycc, cv2.COLOR_YCrCb2RGB)
    if rng.random() < 0.7:
        f = img.astype(np.float32)
        blur = cv2.GaussianBlur(f, (0, 0), rng.uniform(0.8, 1.6))
        img = np.clip(np.rint(f + rng.uniform(0.2, 0.9) * (f - blur)), 0, 255).astype(np.uint8)
    q = int(rng.integers(70, 97))
    ok, buf = cv2.imencode(".jpg", np.ascontiguousarray(img[..., ::-1]), [cv2.IMWRITE_JPEG_QUALITY, q])
    return cv2.imdecode(buf, cv2.IMREAD_COLOR)[..., ::-1].copy()


def capture(photo_rgb, rng, strength=None, pitch=None, roll_deg=None):
    # The demosaic and the filters leave a rim at the frame's edges: shoot 4 px more a side.
    photo_rgb = cv2.copyMakeBorder(np.ascontiguousarray(photo_rgb), 4, 4, 4, 4, cv2.BORDER_REFLECT_101)
    inp, tgt, info = _capture(photo_rgb, rng, strength, pitch, roll_deg)
    return inp[4:-4, 4:-4].copy(), tgt[4:-4, 4:-4].copy(), info


def _capture(photo_rgb, rng, strength, pitch, roll_deg):
    h, w, _ = photo_rgb.shape
    if strength is None:
        r = rng.random()
        strength = rng.uniform(0.6, 1.0) if r < 0.75 else (rng.uniform(0.05, 0.5) if r < 0.9 else 0.0)
    layout = LAYOUTS[int(rng.integers(len(LAYOUTS)))]
    pitch = draw_pitch(rng) if pitch is None else pitch
    masks, period = cell(layout, rng)
    harms = harmonics(masks, period)
    v, u, jac = _geometry(h, w, pitch, rng, roll_deg)

    sigma = rng.uniform(0.05, 0.5) * np.array([rng.uniform(1.0, 1.4), 1.0, rng.uniform(1.0, 1.6)])
    cutoff = rng.uniform(1.3, 3.0)  # the aperture's diffraction cut-off, cycles per camera pixel
    aperture = rng.uniform(0.5, 1.0)
    olpf = rng.uniform(0.3, 0.7) if rng.random() < 0.5 else 0.0
    photo = _srgb_to_lin(photo_rgb.astype(np.float64) / 255)
    blur = np.sqrt(sigma ** 2 + (0.4 / cutoff) ** 2)  # the photo's blur: a Gaussian of about the same width
    lens = np.stack([cv2.GaussianBlur(photo[..., c], (0, 0), float(blur[c])) for c in range(3)], -1)

    dc = next(c for k, c in harms if k == (0, 0)).real
    light = np.zeros((h, w, 3))
    for (ky, kx), coef in harms:
        if (ky, kx) == (0, 0):
            continue
        fy = jac[..., 0, 0] * ky + jac[..., 1, 0] * kx  # cycles per camera pixel, down
        fx = jac[..., 0, 1] * ky + jac[..., 1, 1] * kx  # and across
        mtf = np.sinc(aperture * fx) * np.sinc(aperture * fy)
        if olpf:
            mtf = mtf * np.abs(np.cos(np.pi * olpf * fx)) * np.abs(np.cos(np.pi * olpf * fy))
        f2 = fx * fx + fy * fy
        mtf = mtf * _diffraction(np.sqrt(f2) / cutoff)
        phase = np.exp(2j * np.pi * (ky * v + kx * u))
        for c in range(3):
            if abs(coef[c]) < 1e-6:
                continue
            light[..., c] += np.real(coef[c] * phase) * mtf * np.exp(-2 * (np.pi * sigma[c]) ** 2 * f2)
    panel = dc + strength * light  # the panel's light, as the camera sees it
    scale = 1.0 / dc  # exposure: the panel's mean light to the photo's level
    inp_lin = lens * panel * scale
    tgt_lin = lens

    mix = np.eye(3) + rng.uniform(-0.06, 0.06, (3, 3)) * (1 - np.eye(3))
    mix /= mix.sum(1, keepdims=True)
    inp_lin, tgt_lin = inp_lin @ mix.T, tgt_lin @ mix.T
    expo = rng.uniform(0.7, 1.0)
    tone = "srgb" if rng.random() < 0.6 else "filmic"
    isp_seed = int(rng.integers(1 << 31))
    cam = _camera(inp_lin * expo, rng, tone, True)
    inp = _isp(_tone(cam / expo, tone), np.random.default_rng(isp_seed))
    tgt8 = np.clip(np.rint(_tone(tgt_lin, tone) * 255), 0, 255).astype(np.uint8)
    beat = _beat(pitch)
    if strength == 0.0:  # no screen: the camera's own photograph is the target
        cam = _camera(tgt_lin * expo, rng, tone, True)
        inp = _isp(_tone(cam / expo, tone), np.random.default_rng(isp_seed))
        tgt8, beat = inp.copy(), math.inf
    return inp, tgt8, dict(pitch=pitch, beat=beat, layout=layout, strength=strength)


def _beat(pitch):
    """Widest aliased band of the fundamental (1 / pitch cycles per camera pixel), in pixels."""
    f = 1.0 / pitch
    alias = abs(f - round(f))
    return math.inf if alias < 1e-9 else 1.0 / alias
