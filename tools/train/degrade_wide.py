"""Generator A of the RGB x2 training pairs: a camera pipeline sampled widely, in OpenCV.

Stable API (numpy in, numpy out; rng is a numpy.random.Generator):

    sample(mode, rng)            -> dict of the degradation of one frame ('quad' or 'remosaic')
    apply(hr_rgb, p, noise=True) -> uint8 RGB of half the size: the frame p describes;
                                    noise False gives the same frame without sensor noise
    frame(hr_rgb, mode, rng)     -> (lr uint8, noise level): the level is the standard
                                    deviation (8-bit units) of the noise left in the frame,
                                    measured against the same frame without sensor noise

Stages, each drawn per frame: optics (none, Gaussian or disk), down-sampling to half size
(area, bicubic, Gaussian then decimation), Bayer sampling with a demosaicking (OpenCV's
bilinear, VNG or edge-aware) or none, sensor noise (read noise plus shot noise), denoising
(non-local means, bilateral or Gaussian), ISP sharpening (unsharp mask) and JPEG. TeleQuad
centres on the clean binned frame (area, little noise, no Bayer), TeleRemosaic on the noisy
demosaicked and sharpened one; each reaches over the range around it.

tools/train/degrade_alt.py is written independently (other primitives, other noise model)
and validates the models trained on this one.
"""

import cv2
import numpy as np

_DEMOSAIC = {
    "bilinear": {"RGGB": cv2.COLOR_BayerBG2RGB, "BGGR": cv2.COLOR_BayerRG2RGB,
                 "GRBG": cv2.COLOR_BayerGB2RGB, "GBRG": cv2.COLOR_BayerGR2RGB},
    "vng": {"RGGB": cv2.COLOR_BayerBG2RGB_VNG, "BGGR": cv2.COLOR_BayerRG2RGB_VNG,
            "GRBG": cv2.COLOR_BayerGB2RGB_VNG, "GBRG": cv2.COLOR_BayerGR2RGB_VNG},
    "ea": {"RGGB": cv2.COLOR_BayerBG2RGB_EA, "BGGR": cv2.COLOR_BayerRG2RGB_EA,
           "GRBG": cv2.COLOR_BayerGB2RGB_EA, "GBRG": cv2.COLOR_BayerGR2RGB_EA},
}
# Channel of each site of the 2 x 2 Bayer cell (row-major) for each pattern.
_CELL = {"RGGB": (0, 1, 1, 2), "BGGR": (2, 1, 1, 0), "GRBG": (1, 0, 2, 1), "GBRG": (1, 2, 0, 1)}


def _pick(rng, items, weights):
    w = np.asarray(weights, np.float64)
    return items[int(rng.choice(len(items), p=w / w.sum()))]


def sample(mode, rng):
    quad = mode == "quad"
    p = {"seed": int(rng.integers(1 << 31))}
    p["blur"] = _pick(rng, ["none", "gauss", "disk"], [0.15, 0.65, 0.2])
    if p["blur"] == "gauss":
        # Mostly the lens of a sharp camera, now and then a soft or defocused one.
        p["blur_size"] = float(rng.uniform(0.2, 0.8) if rng.random() < 0.7 else rng.uniform(0.8, 1.6))
    else:
        p["blur_size"] = float(rng.uniform(0.6, 2.2))
    p["down"] = _pick(rng, ["area", "bicubic", "gauss"], [0.6, 0.2, 0.2] if quad else [0.4, 0.3, 0.3])
    p["bayer"] = bool(rng.random() < (0.25 if quad else 0.85))
    p["pattern"] = _pick(rng, list(_CELL), [1, 1, 1, 1])
    p["demosaic"] = _pick(rng, list(_DEMOSAIC), [0.5, 0.25, 0.25])
    if quad:
        read = rng.uniform(0.3, 3.0) if rng.random() < 0.75 else rng.uniform(0.0, 6.0)
    else:
        read = rng.uniform(2.0, 9.0) if rng.random() < 0.75 else rng.uniform(0.0, 14.0)
    p["read"] = float(read)
    p["shot"] = float(rng.uniform(0.0, 1.0))  # share of the variance that grows with the signal
    p["denoise"] = _pick(rng, ["none", "nlm", "bilateral", "gauss"],
                         [0.8, 0.08, 0.06, 0.06] if quad else [0.55, 0.2, 0.15, 0.1])
    p["denoise_strength"] = float(rng.uniform(0.5, 1.5))
    sharpen = rng.random() < (0.4 if quad else 0.75)
    p["sharpen"] = float(rng.uniform(0.0, 1.5) if sharpen else 0.0)
    p["sharpen_radius"] = float(rng.uniform(0.6, 2.0))
    p["jpeg"] = int(rng.integers(75, 99)) if rng.random() < 0.5 else 0
    return p


def _blur(img, p):
    if p["blur"] == "gauss":
        return cv2.GaussianBlur(img, (0, 0), p["blur_size"], borderType=cv2.BORDER_REFLECT)
    if p["blur"] == "disk":
        r = p["blur_size"]
        n = int(np.ceil(r)) * 2 + 1
        yy, xx = np.mgrid[:n, :n] - n // 2
        k = np.clip(r + 0.5 - np.sqrt(xx * xx + yy * yy), 0.0, 1.0).astype(np.float32)
        return cv2.filter2D(img, -1, k / k.sum(), borderType=cv2.BORDER_REFLECT)
    return img


def _down(img, p):
    h, w = img.shape[:2]
    if p["down"] == "area":
        return cv2.resize(img, (w // 2, h // 2), interpolation=cv2.INTER_AREA)
    if p["down"] == "bicubic":
        return cv2.resize(img, (w // 2, h // 2), interpolation=cv2.INTER_CUBIC)
    g = cv2.GaussianBlur(img, (0, 0), 0.8, borderType=cv2.BORDER_REFLECT)
    return np.ascontiguousarray(g[0:h - h % 2:2, 0:w - w % 2:2])


def _noise(img, p, rng):
    var = p["read"] ** 2 * ((1 - p["shot"]) + p["shot"] * 2.0 * np.clip(img, 0, 255) / 255.0)
    return img + rng.standard_normal(img.shape).astype(np.float32) * np.sqrt(var).astype(np.float32)


def _bayer(img, p, rng, noise):
    h, w = img.shape[:2]
    cell = _CELL[p["pattern"]]
    raw = np.empty((h, w), np.float32)
    for i, c in enumerate(cell):
        dy, dx = divmod(i, 2)
        raw[dy::2, dx::2] = img[dy::2, dx::2, c]
    if noise:
        raw = _noise(raw, p, rng)
    raw = np.clip(np.round(raw), 0, 255).astype(np.uint8)
    if p["demosaic"] == "cell":
        return _cell_replicate(raw, cell)
    return cv2.cvtColor(raw, _DEMOSAIC[p["demosaic"]][p["pattern"]]).astype(np.float32)


def _cell_replicate(raw, cell):
    """The cheapest demosaicking: each 2 x 2 cell's red, mean green and blue over the cell
    (not drawn by sample(); callers set p["demosaic"] = "cell")."""
    h, w = raw.shape
    sites = [raw[dy::2, dx::2].astype(np.float32) for dy, dx in ((0, 0), (0, 1), (1, 0), (1, 1))]
    rgb = np.zeros((h // 2, w // 2, 3), np.float32)
    for site, c in zip(sites, cell):
        rgb[..., c] += site / (2.0 if c == 1 else 1.0)
    return np.repeat(np.repeat(rgb, 2, axis=0), 2, axis=1)


def _denoise(img, p):
    s = p["denoise_strength"] * max(p["read"], 0.5)
    if p["denoise"] == "nlm":
        u8 = np.clip(np.round(img), 0, 255).astype(np.uint8)
        return cv2.fastNlMeansDenoisingColored(u8, None, s, s, 3, 9).astype(np.float32)
    if p["denoise"] == "bilateral":
        return cv2.bilateralFilter(img, 5, 3.0 * s, 1.5)
    if p["denoise"] == "gauss":
        return cv2.GaussianBlur(img, (0, 0), 0.4 + 0.1 * min(s, 6.0), borderType=cv2.BORDER_REFLECT)
    return img


def apply(hr_rgb, p, noise=True):
    rng = np.random.default_rng(p["seed"])
    img = _down(_blur(hr_rgb.astype(np.float32), p), p)
    h, w = img.shape[:2]
    if p["bayer"] and h % 2 == 0 and w % 2 == 0:
        img = _bayer(img, p, rng, noise)
    elif noise:
        img = _noise(img, p, rng)
    img = _denoise(img, p)
    if p["sharpen"] > 0:
        soft = cv2.GaussianBlur(img, (0, 0), p["sharpen_radius"], borderType=cv2.BORDER_REFLECT)
        img = img + p["sharpen"] * (img - soft)
    out = np.clip(np.round(img), 0, 255).astype(np.uint8)
    if p["jpeg"]:
        ok, buf = cv2.imencode(".jpg", out[..., ::-1], [cv2.IMWRITE_JPEG_QUALITY, p["jpeg"]])
        out = np.ascontiguousarray(cv2.imdecode(buf, cv2.IMREAD_COLOR)[..., ::-1])
    return out


def noise_level(hr_rgb, p, lr=None):
    """Standard deviation (8-bit units) of what the sensor noise left in the frame."""
    lr = apply(hr_rgb, p) if lr is None else lr
    clean = apply(hr_rgb, p, noise=False)
    return float(np.std(lr.astype(np.float32) - clean.astype(np.float32)))


def frame(hr_rgb, mode, rng):
    p = sample(mode, rng)
    lr = apply(hr_rgb, p)
    return lr, noise_level(hr_rgb, p, lr)
