"""Synthetic degradations and the page renderer that the training and evaluation share.

Stable API (numpy in, numpy out; rng is a numpy.random.Generator):

    render_page(text, font_path, rng, size=(W, H), font_px=None, paper=None, ink=None)
        -> uint8 H x W grey page: dark text on flat (white or tinted) paper
    degrade_text(page_u8, rng, level=None)
        -> uint8, same size: a phone's photo of the page (defocus or motion blur, a lower
           capture resolution upsampled back, lower contrast, sensor noise, JPEG).
           level in [0, 1] sets the severity (None: drawn uniformly)
    make_moire(photo_rgb, rng, strength=None)
        -> uint8 RGB, same size: the photo shown on a screen with an RGB sub-pixel grid
           and photographed at a slight scale and angle, so that the grid aliases into
           bands. The clean target is photo_rgb itself. strength in [0, 1] (None: drawn)
    degrade_quad(hr_rgb, rng, noise=None)
        -> uint8 RGB of half the size (H // 2, W // 2): a clean binned frame (lens blur,
           2 x 2 binning, a little sensor noise)
    degrade_remosaic(hr_rgb, rng, noise=None)
        -> uint8 RGB of half the size: a noisier full-resolution frame of a remosaicked
           sensor (Bayer sampling, raw noise, bilinear demosaicking, ISP sharpening)
    yuv420_roundtrip(rgb_u8) -> uint8 RGB: chroma subsampled 2 x 2 as in an NV12 frame

noise is the standard deviation of the sensor noise in 8-bit units (None: drawn from the
mode's range, QUAD_NOISE or REMOSAIC_NOISE). The RGB models take the noise level as their
first parameter channel: param0 = noise / NOISE_UNIT (see noise_param()).
"""

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

NOISE_UNIT = 16.0           # param0 of the RGB models: noise sigma (8-bit units) / 16
QUAD_NOISE = (0.5, 3.0)     # sensor noise range of binned frames (8-bit units)
REMOSAIC_NOISE = (3.0, 9.0)  # raw noise range of full-resolution remosaicked frames


def noise_param(noise):
    return float(noise) / NOISE_UNIT


# ----------------------------------------------------------------------------- text pages

def _wrap(draw, words, font, width):
    lines, line = [], ""
    for w in words:
        cand = (line + " " + w) if line else w
        if draw.textlength(cand, font=font) <= width or not line:
            line = cand
        else:
            lines.append(line)
            line = w
    if line:
        lines.append(line)
    return lines


def render_page(text, font_path, rng, size=(640, 640), font_px=None, paper=None, ink=None):
    """Renders text into a grey page of size (W, H), starting at a random place of text."""
    w, h = size
    font_px = int(font_px if font_px is not None else rng.integers(13, 34))
    paper = int(paper if paper is not None else (255 if rng.random() < 0.5 else rng.integers(190, 250)))
    ink = int(ink if ink is not None else rng.integers(0, 70))
    font = ImageFont.truetype(font_path, font_px)
    img = Image.new("L", (w, h), paper)
    draw = ImageDraw.Draw(img)
    words = text.split()
    if not words:
        words = ["empty"]
    start = int(rng.integers(0, max(1, len(words) - 50)))
    words = words[start:start + 4000]
    margin = int(rng.integers(2, max(3, font_px)))
    spacing = font_px * float(rng.uniform(1.1, 1.5))
    lines = _wrap(draw, words, font, w - 2 * margin)
    y = margin - int(rng.integers(0, font_px))
    for line in lines:
        if y > h:
            break
        draw.text((margin, y), line, font=font, fill=ink)
        y += spacing
    return np.asarray(img, dtype=np.uint8).copy()


def _disk(radius):
    r = max(radius, 0.5)
    n = int(np.ceil(r)) * 2 + 1
    yy, xx = np.mgrid[:n, :n] - n // 2
    k = np.clip(r + 0.5 - np.sqrt(xx * xx + yy * yy), 0.0, 1.0)
    return (k / k.sum()).astype(np.float32)


def _motion(length, angle):
    n = int(np.ceil(length)) | 1
    k = np.zeros((n, n), np.float32)
    c = n // 2
    dx, dy = np.cos(angle), np.sin(angle)
    for t in np.linspace(-length / 2, length / 2, 4 * n):
        x, y = int(round(c + t * dx)), int(round(c + t * dy))
        k[y, x] += 1.0
    return k / k.sum()


def _jpeg(img_u8, quality):
    ok, buf = cv2.imencode(".jpg", img_u8, [cv2.IMWRITE_JPEG_QUALITY, int(quality)])
    return cv2.imdecode(buf, cv2.IMREAD_UNCHANGED)


def degrade_text(page_u8, rng, level=None):
    level = float(rng.uniform(0.0, 1.0) if level is None else level)
    h, w = page_u8.shape
    img = page_u8.astype(np.float32)
    # Lower contrast of a photographed page: ink lighter, paper darker.
    c = 1.0 - level * rng.uniform(0.0, 0.25)
    img = img.mean() + (img - img.mean()) * c
    # Optics: defocus (disk) or Gaussian blur, sometimes hand shake on top.
    sigma = 0.3 + level * rng.uniform(0.5, 1.0) * 1.7
    if rng.random() < 0.5:
        img = cv2.filter2D(img, -1, _disk(sigma * 1.4), borderType=cv2.BORDER_REFLECT)
    else:
        img = cv2.GaussianBlur(img, (0, 0), sigma, borderType=cv2.BORDER_REFLECT)
    if rng.random() < 0.3:
        img = cv2.filter2D(img, -1, _motion(1.0 + level * rng.uniform(0, 4.0), rng.uniform(0, np.pi)),
                           borderType=cv2.BORDER_REFLECT)
    # Capture resolution below the page's: sample down, then back to the page size.
    f = 1.0 + level * rng.uniform(0.3, 1.0) * 1.2
    lw, lh = max(8, int(round(w / f))), max(8, int(round(h / f)))
    low = cv2.resize(img, (lw, lh), interpolation=cv2.INTER_AREA)
    # Sensor noise (partly signal dependent) and the phone's JPEG.
    sd = 1.0 + level * rng.uniform(0.0, 1.0) * 5.0
    low = low + rng.standard_normal(low.shape).astype(np.float32) * sd * np.sqrt(0.5 + low / 510.0)
    low = np.clip(np.round(low), 0, 255).astype(np.uint8)
    low = _jpeg(low, 95 - level * rng.uniform(0.4, 1.0) * 50)
    out = cv2.resize(low.astype(np.float32), (w, h), interpolation=cv2.INTER_LINEAR)
    return np.clip(np.round(out), 0, 255).astype(np.uint8)


# ----------------------------------------------------------------------------- moire

def _pulse(t, duty, offset, att):
    """A periodic 0/1 pulse of the given duty cycle, as its first harmonics, each damped
    by att(k): the camera's pixel aperture seen in the Fourier domain."""
    s = np.full(t.shape, duty, np.float32)
    for k in (1, 2, 3):
        a = att(k)
        if a < 1e-4:
            continue
        ck = 2.0 / (np.pi * k) * np.sin(np.pi * k * duty)
        s += (a * ck) * np.cos(2.0 * np.pi * k * (t - offset - duty / 2)).astype(np.float32)
    return s


def make_moire(photo_rgb, rng, strength=None):
    strength = float(rng.uniform(0.6, 1.0) if strength is None else strength)
    h, w = photo_rgb.shape[:2]
    # Screen pixel pitch in camera pixels near 1, so that its harmonics alias into bands.
    pitch = 1.0 + rng.choice([-1.0, 1.0]) * rng.uniform(0.02, 0.12)
    theta = np.deg2rad(rng.uniform(-3.0, 3.0))
    aperture = rng.uniform(0.18, 0.3)  # Gaussian pixel aperture (camera pixels)

    def att(k):
        return float(np.exp(-2.0 * (np.pi * aperture * k / pitch) ** 2))

    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    u = (xx * np.cos(theta) + yy * np.sin(theta)) / pitch + rng.uniform(0, 1)
    v = (-xx * np.sin(theta) + yy * np.cos(theta)) / pitch + rng.uniform(0, 1)
    fill_v = rng.uniform(0.7, 0.9)
    rows = _pulse(v, fill_v, 0.0, att) / fill_v
    duty = rng.uniform(0.25, 0.33)
    out = np.empty((h, w, 3), np.float32)
    photo = photo_rgb.astype(np.float32)
    for c in range(3):
        cols = _pulse(u, duty, c / 3.0, att) / duty
        mask = 1.0 + strength * (cols * rows - 1.0)
        out[:, :, c] = photo[:, :, c] * mask
    out += rng.standard_normal(out.shape).astype(np.float32) * rng.uniform(0.5, 2.5)
    return np.clip(np.round(out), 0, 255).astype(np.uint8)


# ----------------------------------------------------------------------------- RGB x2

def yuv420_roundtrip(rgb_u8):
    h, w = rgb_u8.shape[:2]
    he, we = h - h % 2, w - w % 2
    img = rgb_u8[:he, :we]
    yuv = cv2.cvtColor(img, cv2.COLOR_RGB2YUV_I420)
    out = cv2.cvtColor(yuv, cv2.COLOR_YUV2RGB_I420)
    if (he, we) != (h, w):
        full = rgb_u8.copy()
        full[:he, :we] = out
        return full
    return out


def _half(hr_rgb, rng, blur):
    img = hr_rgb.astype(np.float32)
    h, w = img.shape[:2]
    img = cv2.GaussianBlur(img, (0, 0), blur, borderType=cv2.BORDER_REFLECT)
    return cv2.resize(img, (w // 2, h // 2), interpolation=cv2.INTER_AREA)


def degrade_quad(hr_rgb, rng, noise=None):
    noise = float(rng.uniform(*QUAD_NOISE) if noise is None else noise)
    low = _half(hr_rgb, rng, rng.uniform(0.3, 0.7))
    low += rng.standard_normal(low.shape).astype(np.float32) * noise
    return np.clip(np.round(low), 0, 255).astype(np.uint8)


def degrade_remosaic(hr_rgb, rng, noise=None):
    noise = float(rng.uniform(*REMOSAIC_NOISE) if noise is None else noise)
    low = _half(hr_rgb, rng, rng.uniform(0.25, 0.5))
    h, w = low.shape[:2]
    he, we = h - h % 2, w - w % 2
    low = low[:he, :we]
    # RGGB Bayer sampling of the frame the sensor's remosaic produced.
    raw = np.empty((he, we), np.float32)
    raw[0::2, 0::2] = low[0::2, 0::2, 0]
    raw[0::2, 1::2] = low[0::2, 1::2, 1]
    raw[1::2, 0::2] = low[1::2, 0::2, 1]
    raw[1::2, 1::2] = low[1::2, 1::2, 2]
    raw += rng.standard_normal(raw.shape).astype(np.float32) * noise * np.sqrt(0.4 + raw / 255.0)
    raw = np.clip(np.round(raw), 0, 255).astype(np.uint8)
    rgb = cv2.cvtColor(raw, cv2.COLOR_BayerBG2RGB).astype(np.float32)
    # ISP sharpening, which lifts the demosaicking zipper and the noise as well.
    amount = rng.uniform(0.0, 0.6)
    rgb = rgb + amount * (rgb - cv2.GaussianBlur(rgb, (0, 0), 1.0))
    out = np.clip(np.round(rgb), 0, 255).astype(np.uint8)
    if (he, we) != (h, w):
        full = np.zeros((h, w, 3), np.uint8)
        full[:he, :we] = out
        full[he:, :] = full[he - 1:he, :] if he < h else full[he:, :]
        full[:, we:] = full[:, we - 1:we] if we < w else full[:, we:]
        return full
    return out
