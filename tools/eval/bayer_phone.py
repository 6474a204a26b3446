"""A third model of a phone photographing a page, for validation (the bundled text model never
trained on it; train.py's phone_c_p draws a share of a trial's pages from it).

Written apart from tools/train/degrade.py and tools/train/capture.py, with other physics:

- light: the page's luma decoded with the sRGB curve, lit by a coloured illuminant;
- lens: a point-spread function computed from the pupil (the squared magnitude of the
  Fourier transform of a round aperture carrying a wavefront error of defocus, spherical
  aberration, coma and astigmatism), per colour (the wavelength scales the diffraction and
  the defocus), and field dependent: coma grows with the distance from the optical axis and
  points away from it, astigmatism with its square; nine PSFs across the page, blended;
  lateral chromatic aberration and vignetting;
- hand: a straight motion at any angle during the exposure, and a rolling shutter that
  shears and wobbles the rows;
- sensor: a Bayer mosaic (RGGB) of square pixels with a fill factor, at a capture scale of
  0.8 ... 0.4 of the page's resolution and a random sampling phase; crosstalk between the
  colours; shot noise and read noise as a signal-dependent Gaussian, a fixed pattern of pixel
  gains, row noise, a 10-bit converter with a black level;
- ISP: demosaicking (OpenCV's bilinear or edge-aware), white balance from a slightly wrong
  estimate, a colour matrix that undoes the crosstalk (and amplifies the noise), a filmic
  tone curve, local contrast, a non-local-means luma denoiser, heavy chroma smoothing,
  sharpening with coring and clamped halos, JPEG with 4:2:0 chroma;
- the photo's luma (BT.601) brought back to the page's grid by bicubic or Lanczos
  interpolation through the inverse of the sampling map (the photo stays registered with
  the page, up to the rolling shutter's fraction of a pixel).

    phone_capture(page_u8, rng, level=None) -> uint8 luma, same size as page_u8 (grey).
        level in [0, 1] sets the severity (None: drawn uniformly); every other choice is
        drawn from rng (a numpy.random.Generator).
"""

import cv2
import numpy as np

GRID = 128  # pupil and PSF grid (samples)
OS = 4  # PSF samples per page pixel
WAVE = (1.12, 1.0, 0.85)  # wavelength of R, G, B relative to green


def _decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def _encode(lin):
    lin = np.clip(lin, 0, 1)
    return np.where(lin <= 0.0031308, 12.92 * lin, 1.055 * lin ** (1 / 2.4) - 0.055)


def _pupil_psf(w20, w40, w31, w22, angle, wave, r_airy):
    """PSF on the page grid (odd size, sum 1, centred on its centroid) of a round pupil with
    the wavefront error W (in waves at green) of defocus w20, spherical w40, coma w31 and
    astigmatism w22 along `angle`. r_airy: the radius of the first dark ring at green, in page
    pixels."""
    d = 1.22 * GRID / (OS * r_airy * wave)  # pupil diameter in samples
    y, x = (np.mgrid[:GRID, :GRID] - GRID / 2) / (d / 2)
    rho2 = x * x + y * y
    u = np.cos(angle) * x + np.sin(angle) * y
    w = w20 * rho2 + w40 * rho2 * rho2 + w31 * rho2 * u + w22 * u * u
    pupil = (rho2 <= 1.0) * np.exp(2j * np.pi * w / wave)
    psf = np.abs(np.fft.fftshift(np.fft.fft2(pupil))) ** 2
    n = GRID // OS
    psf = psf.reshape(n, OS, n, OS).sum(axis=(1, 3))[1:, 1:]  # odd size, centre at (n/2 - 1)
    psf = psf.astype(np.float32) / psf.sum()
    c = psf.shape[0] // 2
    yy, xx = np.mgrid[:psf.shape[0], :psf.shape[1]]
    cy, cx = (yy * psf).sum(), (xx * psf).sum()
    psf = cv2.warpAffine(psf, np.float32([[1, 0, c - cx], [0, 1, c - cy]]), psf.shape[::-1], flags=cv2.INTER_LINEAR)
    return psf / psf.sum()


def _motion(length, angle):
    """A straight, centred motion path of `length` page pixels, anti-aliased."""
    s = 8
    n = int(2 * np.ceil(length / 2 + 1) + 1)
    canvas = np.zeros((n * s, n * s), np.float32)
    c = n * s / 2
    dx, dy = np.cos(angle) * length * s / 2, np.sin(angle) * length * s / 2
    cv2.line(canvas, (int(round(c - dx)), int(round(c - dy))), (int(round(c + dx)), int(round(c + dy))), 1.0,
             thickness=s // 2, lineType=cv2.LINE_AA)
    k = cv2.resize(canvas, (n, n), interpolation=cv2.INTER_AREA)
    return k / k.sum()


def _lens(rgb, rng, level):
    """Field-dependent blur per colour, lateral chromatic aberration and vignetting."""
    h, w = rgb.shape[:2]
    # Where the page lies in the field (field radius 1 at the frame's corner).
    centre = rng.uniform(-0.45, 0.45, 2)
    half = rng.uniform(0.35, 0.6)
    scale = half / (max(h, w) / 2)  # field units per page pixel
    r_airy = rng.uniform(0.6, 0.9)
    w20 = level * rng.uniform(0.2, 1.0) * rng.choice([-1, 1])
    w40 = rng.uniform(-0.4, 0.4) * (0.3 + level)
    w31 = level * rng.uniform(0.1, 0.8)
    w22 = level * rng.uniform(0.0, 0.6)
    longit = rng.uniform(-0.3, 0.3)  # extra defocus of R and B against G (waves)
    gx, gy = [0.0, w / 2, w - 1.0], [0.0, h / 2, h - 1.0]
    tent_x = [np.clip(1 - np.abs(np.arange(w) - g) / (w / 2), 0, 1).astype(np.float32) for g in gx]
    tent_y = [np.clip(1 - np.abs(np.arange(h) - g) / (h / 2), 0, 1).astype(np.float32) for g in gy]
    out = np.zeros_like(rgb)
    for ch in range(3):
        acc = np.zeros((h, w), np.float32)
        for j, py in enumerate(gy):
            for i, px in enumerate(gx):
                fx = centre[0] + (px - w / 2) * scale
                fy = centre[1] + (py - h / 2) * scale
                hf = min(1.0, float(np.hypot(fx, fy)))
                psf = _pupil_psf(w20 + longit * (ch - 1), w40, w31 * hf, w22 * hf * hf, np.arctan2(fy, fx),
                                 WAVE[ch], r_airy)
                acc += cv2.filter2D(rgb[..., ch], -1, psf, borderType=cv2.BORDER_REFLECT) * np.outer(tent_y[j],
                                                                                                  tent_x[i])
        out[..., ch] = acc
    # Lateral chromatic aberration: red and blue magnified slightly against green.
    ox, oy = w / 2 - centre[0] / scale, h / 2 - centre[1] / scale
    lca = level * rng.uniform(0.0, 0.0012)
    for ch, m in ((0, 1 + lca), (2, 1 - lca)):
        a = np.float32([[m, 0, (1 - m) * ox], [0, m, (1 - m) * oy]])
        out[..., ch] = cv2.warpAffine(out[..., ch], a, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    r2 = ((xx - ox) * scale) ** 2 + ((yy - oy) * scale) ** 2
    vignette = (1 - rng.uniform(0.1, 0.4) * np.clip(r2, 0, 1.5)) ** 2
    return out * vignette[..., None], vignette


def _hand(rgb, rng, level):
    h, w = rgb.shape[:2]
    if rng.random() < 0.5:
        k = _motion(level * rng.uniform(0.5, 3.5), rng.uniform(0, np.pi))
        rgb = cv2.filter2D(rgb, -1, k, borderType=cv2.BORDER_REFLECT)
    # Rolling shutter: rows read one after another while the hand moves.
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    shear = level * rng.uniform(-1.0, 1.0) / h
    amp, period, phase = level * rng.uniform(0.0, 0.3), rng.uniform(40, 240), rng.uniform(0, 2 * np.pi)
    dx = shear * (yy - h / 2) + amp * np.sin(2 * np.pi * yy / period + phase)
    return cv2.remap(rgb, xx + dx, yy, cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)


def _box_taps(width):
    """Separable taps of a box of `width` page pixels (its overlap with each pixel)."""
    r = int(np.ceil(width / 2 + 0.5))
    t = np.arange(-r, r + 1, dtype=np.float64)
    taps = np.clip(np.minimum(t + 0.5, width / 2) - np.maximum(t - 0.5, -width / 2), 0, None)
    return (taps / taps.sum()).astype(np.float32)


def _sensor(rgb, rng, level, s):
    """Bayer samples (RGGB from the top left) in [0, 1] of full well, with noise and 10-bit
    conversion; returns the mosaic and the map from page to sensor coordinates."""
    h, w = rgb.shape[:2]
    sw, sh = max(16, int(round(w * s)) // 2 * 2), max(16, int(round(h * s)) // 2 * 2)
    sx, sy = sw / w, sh / h
    taps = _box_taps(rng.uniform(0.7, 1.0) / s)
    ap = cv2.sepFilter2D(rgb, -1, taps, taps, borderType=cv2.BORDER_REFLECT)
    px, py = rng.uniform(-0.5, 0.5, 2)
    m = np.float32([[sx, 0, 0.5 * sx - 0.5 + px], [0, sy, 0.5 * sy - 0.5 + py]])
    site = cv2.warpAffine(ap, m, (sw, sh), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    # Crosstalk between neighbouring colours.
    x = rng.uniform(0.03, 0.12)
    cross = np.float32([[1 - 2 * x, 2 * x, 0], [x, 1 - 2 * x, x], [0, 2 * x, 1 - 2 * x]])
    site = site @ cross.T
    mosaic = np.empty((sh, sw), np.float32)
    mosaic[0::2, 0::2] = site[0::2, 0::2, 0]
    mosaic[0::2, 1::2] = site[0::2, 1::2, 1]
    mosaic[1::2, 0::2] = site[1::2, 0::2, 1]
    mosaic[1::2, 1::2] = site[1::2, 1::2, 2]
    # Electrons: fewer photons per pixel at high ISO (the severe levels), signal-dependent noise.
    full = rng.uniform(2500, 9000) / (1 + 3 * level)
    e = mosaic * full * (1 + rng.normal(0, 0.008, mosaic.shape).astype(np.float32))
    read = rng.uniform(1.5, 5.0)
    e = e + np.sqrt(np.clip(e, 0, None) + read * read) * rng.standard_normal(e.shape).astype(np.float32)
    e = e + rng.normal(0, 0.4 * read, (sh, 1)).astype(np.float32)
    black, white = 64, 1023
    dn = np.clip(np.rint(black + e / full * (white - black)), 0, white)
    return dn.astype(np.uint16), m, cross


def _isp(dn, rng, level, illum, cross, vignette_small):
    black, white = 64.0, 1023.0
    algo = cv2.COLOR_BayerBG2RGB if rng.random() < 0.5 else cv2.COLOR_BayerBG2RGB_EA
    rgb = cv2.demosaicing(dn * np.uint16(64), algo).astype(np.float32) / 64.0
    rgb = np.clip((rgb - black) / (white - black), -0.05, None)
    # Lens shading correction undoes most of the vignetting.
    rgb = rgb / (vignette_small[..., None] ** rng.uniform(0.7, 1.0))
    gains = (1.0 / illum) * rng.uniform(0.95, 1.05, 3)
    rgb = rgb * gains[None, None].astype(np.float32)
    a = rng.uniform(0.8, 1.0)  # the matrix is tuned for a slightly other sensor
    ccm = np.linalg.inv(cross) * a + np.eye(3) * (1 - a)
    ccm = ccm / ccm.sum(1, keepdims=True)
    rgb = rgb @ ccm.T.astype(np.float32)
    # Exposure and a filmic curve (toe and shoulder), then the sRGB encoding.
    rgb = rgb * rng.uniform(1.0, 1.3)
    wp = rng.uniform(1.2, 2.5)
    rgb = np.clip(rgb, 0, None)
    rgb = rgb * (1 + rgb / (wp * wp)) / (1 + rgb)
    rgb = rgb / ((1 + 1 / (wp * wp)) / 2)
    disp = _encode(rgb).astype(np.float32) * 255.0
    ycc = cv2.cvtColor(np.clip(disp, 0, 255), cv2.COLOR_RGB2YCrCb)
    y = ycc[..., 0]
    # Local contrast ("clarity"): a wide, weak unsharp mask.
    y = y + rng.uniform(0.0, 0.3) * (y - cv2.GaussianBlur(y, (0, 0), rng.uniform(12, 30)))
    if rng.random() < 0.7:
        hq = float(rng.uniform(1.5, 4) * (0.5 + level))
        y = cv2.fastNlMeansDenoising(np.clip(np.rint(y), 0, 255).astype(np.uint8), None, h=hq, templateWindowSize=5,
                                     searchWindowSize=11).astype(np.float32)
    # Sharpening: a difference of Gaussians with coring, halos clamped to a fraction of the
    # local range.
    dog = cv2.GaussianBlur(y, (0, 0), rng.uniform(0.5, 0.9)) - cv2.GaussianBlur(y, (0, 0), rng.uniform(1.6, 3.0))
    core = rng.uniform(0.5, 3.0)
    dog = np.sign(dog) * np.clip(np.abs(dog) - core, 0, None)
    sharp = y + rng.uniform(0.5, 2.0) * dog
    lo = cv2.erode(y, np.ones((3, 3), np.uint8))
    hi = cv2.dilate(y, np.ones((3, 3), np.uint8))
    clamp = rng.uniform(2, 15)
    y = np.clip(sharp, lo - clamp, hi + clamp)
    ycc[..., 0] = y
    for c in (1, 2):
        ycc[..., c] = cv2.GaussianBlur(ycc[..., c], (0, 0), rng.uniform(1.5, 3.0))
    rgb8 = cv2.cvtColor(np.clip(ycc, 0, 255), cv2.COLOR_YCrCb2RGB)
    rgb8 = np.clip(np.rint(rgb8), 0, 255).astype(np.uint8)
    q = int(rng.integers(int(94 - 40 * level), 97))
    ok, buf = cv2.imencode(".jpg", cv2.cvtColor(rgb8, cv2.COLOR_RGB2BGR), [cv2.IMWRITE_JPEG_QUALITY, q])
    bgr = cv2.imdecode(buf, cv2.IMREAD_COLOR).astype(np.float32)
    return 0.114 * bgr[..., 0] + 0.587 * bgr[..., 1] + 0.299 * bgr[..., 2]


def phone_capture(page_u8, rng, level=None):
    level = float(rng.uniform(0.0, 1.0) if level is None else level)
    h, w = page_u8.shape
    lin = _decode(page_u8.astype(np.float32) / 255.0).astype(np.float32)
    # Tungsten (warm) to shade (cool) light, normalised at green.
    t = rng.uniform(0, 1)
    illum = np.array([1.0 - 0.15 * (t - 0.3), 1.0, 0.6 + 0.5 * t], np.float32)
    illum = illum / illum.max() * rng.uniform(0.75, 0.95)
    rgb = lin[..., None] * illum[None, None]
    rgb, vignette = _lens(rgb, rng, level)
    rgb = _hand(rgb, rng, level)
    s = 0.8 - 0.4 * level * rng.uniform(0.5, 1.0)
    dn, m, cross = _sensor(rgb, rng, level, s)
    small_v = cv2.warpAffine(vignette, m, dn.shape[::-1], flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REFLECT)
    y = _isp(dn, rng, level, illum / illum[1], cross, small_v)
    interp = cv2.INTER_CUBIC if rng.random() < 0.5 else cv2.INTER_LANCZOS4
    up = cv2.warpAffine(y, cv2.invertAffineTransform(m), (w, h), flags=interp, borderMode=cv2.BORDER_REPLICATE)
    return np.clip(np.rint(up), 0, 255).astype(np.uint8)
