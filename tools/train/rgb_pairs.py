"""RGB x2 training frames whose noise channel is an upper bound, from a mix of generators.

    frame(hr_rgb, mode, rng, cfg) -> (hr uint8, lr uint8, channel): the target (a colour fill
                                     now and then instead of the photograph), the frame, and
                                     the value of parameter channel 3 in 8-bit sigma units

A sensor's settings carry one noise value while the noise of its frames varies with the
light: the channel says how much noise a frame may hold, not how much it holds. So each frame
is drawn at a full noise level, whose measured sigma (with a calibration error, log-normal
cfg["param_jitter"]) is the channel, and then rendered with its noise scaled by f in [0, 1]:
f = 1 for some frames, f = 0 (the same frame without sensor noise) for others, anything
between for the rest. A clean frame at the settings' value must then come back at least as
sharp as bicubic.

Generators: degrade_wide (A), degrade_alt (B), degrade_third (C), degrade_fourth (D),
degrade_fifth (E) and degrade_sixth (F) in the shares of cfg["gen_mix"] ({"A": w, "B": w, "C": w,
"D": w, "E": w, "F": w, "centre": w, "remosaic": w, "clean": w}); "centre" is
degrade.degrade_quad (the typical binned frame), "remosaic" degrade.degrade_remosaic (the typical full-resolution noisy frame: Bayer noise, OpenCV's
demosaicking and light ISP sharpening; its channel the raw sigma), "clean" a box-binned frame
without noise, sharpening or JPEG whose channel is drawn from 0 to cfg["clean_param_max"]
(sigma units). cfg["fill_p"] of the targets are colour fills (flat, or two colours across a
soft edge, or a smooth ramp), which must stay as they are.
cfg["noise_boost"] (share, factor) multiplies the sensor noise of that share of the A, B, C, D,
E, F and "remosaic" frames by up to the factor; cfg["cell_p"] of A's mosaicked frames are
demosaicked by cell replication; cfg["cast_p"] of the photographs are darkened and tinted
first (colour_cast). cfg["param_floor"] (share, sigma) raises the channel of that share of the
noisy frames to at least sigma: a camera's settings give one value (TeleRemosaic's 0.6 is
sigma 9.6) for every frame, most of which hold less noise, so the network must tell how much
of the bound a frame holds at the very channel value it runs at.
These are off unless set, which leaves the other tasks' frames as they were.
cfg["gen_mix"]'s "B typical" (likewise "C typical" ... "F typical") is that generator's
typical frame of the mode (its centre(mode)) at the frame's noise share.
"""

from dataclasses import replace

import cv2
import numpy as np

import degrade
import degrade_alt
import degrade_fifth
import degrade_fourth
import degrade_sixth
import degrade_third
import degrade_wide

# Generators whose frames come from draw(mode, rng) and render(hr, frame, seed, noise).
_RENDERED = {"B": degrade_alt, "C": degrade_third, "D": degrade_fourth, "E": degrade_fifth,
             "F": degrade_sixth}


def _noisier(s, k):
    """The capture with its sensor noise times k: read noise times k, and shot noise's sigma,
    which goes as 1 / sqrt(light), times k too (B to E count photons, F electrons)."""
    light = "electrons" if hasattr(s, "electrons") else "photons"
    amount = getattr(s, light)
    return replace(s, read=s.read * k, **{light: amount / (k * k) if amount > 0 else 0.0})


def _scale(rng, cfg):
    """Share f of the full noise that the frame holds."""
    u = rng.random()
    if u < cfg.get("full_p", 0.45):
        return 1.0
    if u < cfg.get("full_p", 0.45) + cfg.get("clean_p", 0.25):
        return 0.0
    return float(rng.random())


def colour_fill(size, rng):
    """A flat colour (saturated now and then), two colours across a soft edge, or a ramp."""
    def colour():
        if rng.random() < 0.4:  # saturated primaries and secondaries, with a little of the others
            c = rng.choice([0.0, 1.0], size=3) * rng.uniform(150, 255) + rng.uniform(0, 60, size=3)
        else:
            c = rng.uniform(0, 255, size=3)
        return np.clip(c, 0, 255)

    a = colour()
    kind = rng.random()
    if kind < 0.6:
        img = np.broadcast_to(a, (size, size, 3)).astype(np.float32)
    else:
        b = colour()
        yy, xx = np.mgrid[:size, :size].astype(np.float32)
        ang = rng.uniform(0, np.pi)
        t = (np.cos(ang) * (xx - size / 2) + np.sin(ang) * (yy - size / 2))
        w = 1 / (1 + np.exp(np.clip(-t / rng.uniform(0.5, 3.0), -50, 50))) if kind < 0.85 else (t / size + 0.5).clip(0, 1)
        img = a * (1 - w[..., None]) + b * w[..., None]
    return np.clip(np.round(img), 0, 255).astype(np.uint8)


def _pick(rng, shares):
    names = sorted(shares)
    w = np.array([shares[n] for n in names], np.float64)
    return names[int(rng.choice(len(names), p=w / w.sum()))]


def _boost(rng, cfg):
    """Factor on the sensor noise of a frame: cfg["noise_boost"] = (share, largest factor), so
    that the mix reaches the strong noise of a sensor in dim light; 1 for the other frames."""
    share, top = cfg.get("noise_boost", (0.0, 1.0))
    return float(rng.uniform(1.0, top)) if share > 0 and rng.random() < share else 1.0


def _a(hr, mode, rng, f, cfg=None):
    cfg = cfg or {}
    p = degrade_wide.sample(mode, rng)
    if cfg.get("cell_p", 0.0) > 0 and p["bayer"] and rng.random() < cfg["cell_p"]:
        p["demosaic"] = "cell"
    p["read"] *= _boost(rng, cfg)
    clean = degrade_wide.apply(hr, p, noise=False)
    full = degrade_wide.apply(hr, p)
    level = float(np.std(full.astype(np.float32) - clean.astype(np.float32)))
    if f <= 0.0:
        return clean, level
    return (full if f >= 1.0 else degrade_wide.apply(hr, dict(p, read=p["read"] * f))), level


def _rendered(gen, hr, mode, rng, f, cfg=None, typical=False):
    """A frame of a generator with the draw / render API of degrade_alt (B), degrade_third (C),
    degrade_fourth (D), degrade_fifth (E) or degrade_sixth (F): one of its wide frames, or its
    typical one."""
    s = gen.centre(mode) if typical else gen.draw(mode, rng)
    k = _boost(rng, cfg or {})
    if k > 1.0:
        s = _noisier(s, k)
    seed = int(rng.integers(1 << 31))
    clean = gen.render(hr, s, seed, noise=False)
    full = gen.render(hr, s, seed)
    level = float(np.std(full.astype(np.float64) - clean.astype(np.float64)))
    if f <= 0.0:
        return clean, level
    if f >= 1.0:
        return full, level
    return gen.render(hr, _noisier(s, f), seed), level


def _centre(hr, rng, f):
    noise = float(rng.uniform(*degrade.QUAD_NOISE))
    return degrade.degrade_quad(hr, rng, noise=noise * f), noise


def _remosaic(hr, rng, f, cfg):
    noise = float(rng.uniform(*degrade.REMOSAIC_NOISE)) * _boost(rng, cfg)
    return degrade.degrade_remosaic(hr, rng, noise=noise * f), noise


def _srgb_to_linear(v):
    v = v / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def _linear_to_srgb(v):
    v = np.clip(v, 0.0, 1.0)
    return 255.0 * np.where(v <= 0.0031308, 12.92 * v, 1.055 * v ** (1 / 2.4) - 0.055)


def _clean(hr, rng, cfg):
    """A box-binned frame without noise; cfg["clean_blur_p"] of them lightly blurred first, and
    cfg["clean_linear_p"] binned in linear light, as a sensor sums photons (the others average
    the sRGB values)."""
    img = hr.astype(np.float32)
    if rng.random() < cfg.get("clean_blur_p", 0.5):
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.2, 0.6), borderType=cv2.BORDER_REFLECT)
    linear = cfg.get("clean_linear_p", 0.0) > 0.0 and rng.random() < cfg["clean_linear_p"]
    if linear:
        img = _srgb_to_linear(img).astype(np.float32)
    h, w = img.shape[:2]
    lr = cv2.resize(img, (w // 2, h // 2), interpolation=cv2.INTER_AREA)
    if linear:
        lr = _linear_to_srgb(lr)
    return np.clip(np.round(lr), 0, 255).astype(np.uint8), float(rng.uniform(0.0, cfg.get("clean_param_max", 8.0)))


def colour_cast(hr, rng):
    """The photograph darkened and tinted by a gain of 0.2 to 1 per channel: dark, saturated
    scenes (a night sky, a blue-lit room) hold fine detail that is not noise."""
    gain = rng.uniform(0.2, 1.0, size=3) * rng.uniform(0.5, 1.0)
    return np.clip(np.round(hr.astype(np.float32) * gain), 0, 255).astype(np.uint8)


def frame(hr, mode, rng, cfg):
    if rng.random() < cfg.get("fill_p", 0.0):
        hr = colour_fill(hr.shape[0], rng)
    elif cfg.get("cast_p", 0.0) > 0 and rng.random() < cfg["cast_p"]:
        hr = colour_cast(hr, rng)
    gen = _pick(rng, cfg.get("gen_mix", {"A": 1.0, "B": 1.0}))
    if gen == "clean":
        lr, level = _clean(hr, rng, cfg)
        return hr, lr, level
    f = _scale(rng, cfg)
    if gen == "A":
        lr, level = _a(hr, mode, rng, f, cfg)
    elif gen in _RENDERED:
        lr, level = _rendered(_RENDERED[gen], hr, mode, rng, f, cfg)
    elif gen.endswith(" typical") and gen[0] in _RENDERED:
        lr, level = _rendered(_RENDERED[gen[0]], hr, mode, rng, f, cfg, typical=True)
    elif gen == "remosaic":
        lr, level = _remosaic(hr, rng, f, cfg)
    else:
        lr, level = _centre(hr, rng, f)
    level *= float(np.exp(rng.normal(0.0, cfg.get("param_jitter", 0.0))))
    floor = cfg.get("param_floor")
    if floor and rng.random() < floor[0]:
        level = max(level, floor[1])
    return hr, lr, level
