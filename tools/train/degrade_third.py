"""Generator C of RGB x2 frames, for validation only: written apart from degrade_wide.py (A,
OpenCV) and degrade_alt.py (B, SciPy and PIL), which the models train on, with its own
primitives in NumPy (FFT convolution, resampling matrices, its own demosaicking and its own
DCT codec), so that its frames hold what neither training generator makes.

Stable API (numpy in, numpy out):

    draw(mode, rng)                    -> Frame of one frame drawn over the wide range of mode
    centre(mode, **changes)            -> the mode's typical frame with some fields changed
    table(mode)                        -> [(axis, label, Frame)]: one axis at a time around
                                          the typical frame (the evaluation's table)
    render(hr_rgb, f, seed, noise=True) -> uint8 RGB of half the size
    render_with_level(hr_rgb, f, seed) -> (frame, noise level): the standard deviation (8-bit
                                          units) of the noise the frame holds, against the same
                                          frame rendered without noise

The camera: the BT.709 transfer curve decoded to linear light; optics (a Moffat PSF, linear
motion blur, a defocus disk with a bright rim, or lateral and axial chromatic aberration);
the half-size sampling (an area filter at a sub-pixel phase, Mitchell-Netravali or triangle
resampling, or line skipping without a filter); white balance and a colour matrix inverted
onto the raw signal; a Bayer mosaic of any phase demosaicked by gradient-directed
(Hamilton-Adams) interpolation with colour-difference planes, or by replicating each 2 x 2
cell, or no mosaic; shot noise, read noise and row noise on the 12-bit raw signal; back to
BT.709; the ISP's denoising (wavelet shrinkage, chroma smoothing or a luma blend with its
local mean), sharpening (a difference of Gaussians on luma with overshoot control, or a
cored unsharp mask on luma) and a baseline DCT codec of its own (quality 75-98, 4:2:0, 4:2:2
or 4:4:4).
"""

from dataclasses import dataclass, replace

import numpy as np


@dataclass(frozen=True)
class Frame:
    optics: str = "moffat"      # none | moffat | motion | ring | chroma
    optics_px: float = 0.6      # Moffat alpha, motion length, ring radius or chroma sigma (full-size px)
    optics_angle: float = 0.3   # motion direction (radians); Moffat beta = 2.5 + angle
    sampling: str = "area"      # area | mitchell | triangle | skip
    phase: float = 0.0          # sub-pixel phase of area sampling and skipping (half-size px)
    cfa: str = "none"           # none | ha | cell
    pattern: int = 0            # Bayer phase 0..3
    wb_r: float = 1.9           # white-balance gains taken off the raw red and blue
    wb_b: float = 1.6
    ccm: float = 0.2            # saturation of the colour matrix
    photons: float = 20000.0    # photons at full scale (0: no shot noise)
    read: float = 0.6           # read noise, 8-bit units of the linear signal
    denoise: str = "none"       # none | wavelet | chroma | mean
    sharpen: float = 0.2        # amount (0: none)
    sharpen_kind: str = "usm"   # usm | dog
    jpeg: int = 0               # 0: none, else quality
    chroma_sub: str = "420"     # 420 | 422 | 444


_CENTRE = {
    "quad": Frame(),
    "remosaic": Frame(optics_px=0.5, cfa="ha", photons=3000.0, read=2.0, denoise="chroma", sharpen=0.6,
                      sharpen_kind="dog"),
}


def centre(mode, **changes):
    return replace(_CENTRE[mode], **changes)


def _choice(rng, names, weights):
    w = np.asarray(weights, np.float64)
    return names[int(rng.choice(len(names), p=w / w.sum()))]


def draw(mode, rng):
    quad = mode == "quad"
    u = rng.uniform
    optics = _choice(rng, ["none", "moffat", "motion", "ring", "chroma"], [0.15, 0.35, 0.15, 0.15, 0.2])
    px = {"none": 0.0, "moffat": u(0.3, 1.5), "motion": u(1.0, 4.0), "ring": u(0.8, 2.5),
          "chroma": u(0.3, 1.0)}[optics]
    sampling = _choice(rng, ["area", "mitchell", "triangle", "skip"],
                       [0.5, 0.2, 0.2, 0.1] if quad else [0.35, 0.25, 0.25, 0.15])
    cfa = _choice(rng, ["none", "ha", "cell"], [0.7, 0.15, 0.15] if quad else [0.15, 0.6, 0.25])
    if quad:
        photons = 0.0 if u() < 0.25 else float(np.exp(u(np.log(4000), np.log(80000))))
        read = u(0.0, 2.0) if u() < 0.8 else u(0.0, 4.0)
    else:
        photons = float(np.exp(u(np.log(300), np.log(12000))))
        read = u(0.5, 6.0) if u() < 0.75 else u(0.0, 9.0)
    denoise = _choice(rng, ["none", "wavelet", "chroma", "mean"],
                      [0.75, 0.1, 0.1, 0.05] if quad else [0.5, 0.2, 0.2, 0.1])
    sharpen = 0.0 if u() < (0.5 if quad else 0.25) else u(0.1, 1.5)
    return Frame(optics=optics, optics_px=float(px), optics_angle=float(u(0, np.pi)), sampling=sampling,
                 phase=float(u(-0.5, 0.5)), cfa=cfa, pattern=int(rng.integers(4)), wb_r=float(u(1.4, 2.4)),
                 wb_b=float(u(1.3, 2.2)), ccm=float(u(0.0, 0.5)), photons=photons, read=float(read),
                 denoise=denoise, sharpen=float(sharpen), sharpen_kind=_choice(rng, ["usm", "dog"], [1, 1]),
                 jpeg=int(rng.integers(75, 99)) if u() < 0.5 else 0,
                 chroma_sub=_choice(rng, ["420", "422", "444"], [0.6, 0.2, 0.2]))


def table(mode):
    """(axis, label, Frame) rows: one axis changed at a time from the mode's typical frame."""
    c = lambda **kw: centre(mode, **kw)  # noqa: E731
    q = mode == "quad"
    noise = ([("none", dict(read=0.0, photons=0.0)), ("low", dict(read=1.0, photons=10000.0)),
              ("mid", dict(read=2.5, photons=4000.0)), ("high", dict(read=5.0, photons=1500.0))] if q else
             [("none", dict(read=0.0, photons=0.0)), ("low", dict(read=1.0, photons=8000.0)),
              ("high", dict(read=4.0, photons=1000.0)), ("very high", dict(read=7.0, photons=400.0))])
    rows = [("centre", "typical", c())]
    rows += [("optics", lab, c(**kw)) for lab, kw in
             [("none", dict(optics="none")), ("moffat 1.2", dict(optics="moffat", optics_px=1.2)),
              ("motion 3", dict(optics="motion", optics_px=3.0)), ("ring 2", dict(optics="ring", optics_px=2.0)),
              ("chromatic 0.8", dict(optics="chroma", optics_px=0.8))]]
    rows += [("noise", lab, c(**kw)) for lab, kw in noise]
    rows += [("sharpening", lab, c(**kw)) for lab, kw in
             [("none", dict(sharpen=0.0)), ("usm 0.7", dict(sharpen=0.7, sharpen_kind="usm")),
              ("usm 1.4", dict(sharpen=1.4, sharpen_kind="usm")), ("dog 1.0", dict(sharpen=1.0, sharpen_kind="dog"))]]
    rows += [("JPEG", f"q {v}", c(jpeg=v)) for v in (95, 85, 75)]
    rows += [("sampling", v, c(sampling=v)) for v in ("area", "mitchell", "triangle", "skip")]
    # A binning grid displaced by half a pixel of the photograph: the frame no longer lines up.
    rows += [("sampling", "area, phase 0.25", c(sampling="area", phase=0.25))]
    rows += [("demosaic", v, c(cfa=v)) for v in ("none", "ha", "cell")]
    rows += [("denoise", v, c(denoise=v)) for v in ("wavelet", "chroma", "mean")]
    # The do-no-harm frame: the photograph 2 x 2 binned, nothing else.
    rows += [("clean", "binned", Frame(optics="none", sampling="area", phase=0.0, ccm=0.0, read=0.0, photons=0.0,
                                       sharpen=0.0))]
    return rows[:1] + [r for r in rows[1:] if r[2] != rows[0][2]]


# ---------------------------------------------------------------------------- transfer curve

def _decode(u8):
    v = u8.astype(np.float64) / 255.0
    return np.where(v < 0.081, v / 4.5, ((v + 0.099) / 1.099) ** (1 / 0.45))


def _encode(lin):
    x = np.clip(lin, 0.0, 1.0)
    return 255.0 * np.where(x < 0.018, 4.5 * x, 1.099 * x ** 0.45 - 0.099)


# ---------------------------------------------------------------------------- filters

def _fft_conv(plane, k):
    """plane convolved with the odd-sized kernel k, mirrored at the edges."""
    r = k.shape[0] // 2
    p = np.pad(plane, r, mode="symmetric")
    kk = np.zeros(p.shape)
    kk[:k.shape[0], :k.shape[1]] = k
    kk = np.roll(kk, (-r, -r), (0, 1))
    out = np.fft.irfft2(np.fft.rfft2(p) * np.fft.rfft2(kk), s=p.shape)
    return out[r:r + plane.shape[0], r:r + plane.shape[1]]


def _grid(r):
    yy, xx = np.mgrid[-r:r + 1, -r:r + 1].astype(np.float64)
    return yy, xx


def _supersampled(r, inside, n=5):
    """Kernel of radius r whose cell weights are the mean of inside(y, x) over n x n samples."""
    yy, xx = _grid(r)
    acc = np.zeros(yy.shape)
    for a in (np.arange(n) + 0.5) / n - 0.5:
        for b in (np.arange(n) + 0.5) / n - 0.5:
            acc += inside(yy + a, xx + b)
    return acc / acc.sum()


def _gauss_kernel(sigma, dy=0.0, dx=0.0):
    r = int(np.ceil(3 * sigma + abs(dy) + abs(dx))) + 1
    yy, xx = _grid(r)
    k = np.exp(-((yy - dy) ** 2 + (xx - dx) ** 2) / (2 * sigma * sigma))
    return k / k.sum()


def _optics(lin, f):
    if f.optics == "none" or f.optics_px <= 0:
        return lin
    if f.optics == "chroma":
        # Axial (wider red and blue) and lateral (red and blue displaced apart) aberration.
        s, d = f.optics_px, 0.4 * f.optics_px
        ks = [_gauss_kernel(1.3 * s, d * np.sin(f.optics_angle), d * np.cos(f.optics_angle)), _gauss_kernel(s),
              _gauss_kernel(1.6 * s, -d * np.sin(f.optics_angle), -d * np.cos(f.optics_angle))]
        return np.stack([_fft_conv(lin[..., c], ks[c]) for c in range(3)], -1)
    if f.optics == "moffat":
        a, beta = f.optics_px, 2.5 + 2.0 * f.optics_angle / np.pi
        r = int(min(7, np.ceil(4 * a + 1)))
        yy, xx = _grid(r)
        k = (1 + (yy * yy + xx * xx) / (a * a)) ** (-beta)
        k /= k.sum()
    elif f.optics == "motion":
        n, (sy, sx) = f.optics_px, (np.sin(f.optics_angle), np.cos(f.optics_angle))
        r = int(np.ceil(n / 2)) + 1
        yy, xx = _grid(r)
        k = np.zeros(yy.shape)
        for t in np.linspace(-n / 2, n / 2, 64):  # the segment, drawn with bilinear weights
            y, x = t * sy, t * sx
            k += np.clip(1 - np.abs(yy - y), 0, None) * np.clip(1 - np.abs(xx - x), 0, None)
        k /= k.sum()
    else:  # ring: a defocus disk whose rim is brighter than its middle (spherical aberration)
        rad = f.optics_px
        k = _supersampled(int(np.ceil(rad)) + 1,
                          lambda y, x: ((y * y + x * x) <= rad * rad) * (1 + 1.5 * (y * y + x * x) / (rad * rad)))
    return np.stack([_fft_conv(lin[..., c], k) for c in range(3)], -1)


def _weights(n_in, kind, phase):
    """(n_in // 2) x n_in matrix of the half-size resampling along one axis."""
    n_out = n_in // 2
    c = 2 * np.arange(n_out) + 0.5 + 2 * phase  # output centres in input pixel coordinates
    j = np.arange(n_in)[None, :]
    t = (j - c[:, None])
    if kind == "area":  # exact overlap of each input pixel with a box of two pixels
        w = np.clip(np.minimum(j + 0.5, c[:, None] + 1) - np.maximum(j - 0.5, c[:, None] - 1), 0, None)
    elif kind == "triangle":
        w = np.clip(1 - np.abs(t) / 2, 0, None)
    else:  # Mitchell-Netravali, B = C = 1/3, stretched by 2 against aliasing
        x = np.abs(t) / 2
        b = cc = 1 / 3
        w = np.where(x < 1, (12 - 9 * b - 6 * cc) * x ** 3 + (-18 + 12 * b + 6 * cc) * x ** 2 + (6 - 2 * b),
                     np.where(x < 2, (-b - 6 * cc) * x ** 3 + (6 * b + 30 * cc) * x ** 2 + (-12 * b - 48 * cc) * x
                              + (8 * b + 24 * cc), 0.0)) / 6
    # Taps beyond the edges are left out, the others renormalised.
    return w / w.sum(1, keepdims=True)


def _sample_half(lin, f):
    h, w = lin.shape[:2]
    if f.sampling == "skip":
        o = int(round(f.phase + 0.5)) % 2
        return lin[o:o + 2 * (h // 2):2, o:o + 2 * (w // 2):2][:h // 2, :w // 2]
    phase = f.phase if f.sampling == "area" else 0.0
    wy, wx = _weights(h, f.sampling, phase), _weights(w, f.sampling, phase)
    rows = np.tensordot(wy, lin, axes=(1, 0))
    return np.clip(np.einsum("lk,ikc->ilc", wx, rows, optimize=True), 0.0, 1.0)


# ---------------------------------------------------------------------------- sensor

def _ccm(s):
    return (1 + s) * np.eye(3) - s / 3 * np.ones((3, 3))


def _bayer_masks(h, w, pattern):
    """Channel index of each raw site: RGGB shifted by the pattern's phase."""
    oy, ox = divmod(pattern, 2)
    yy, xx = np.mgrid[:h, :w]
    yy, xx = (yy + oy) % 2, (xx + ox) % 2
    ch = np.where((yy == 0) & (xx == 0), 0, np.where((yy == 1) & (xx == 1), 2, 1))
    return ch


def _shift(p, dy, dx):
    """p moved by (dy, dx) with mirrored edges: out[y, x] = p[y - dy, x - dx]."""
    r = max(abs(dy), abs(dx))
    q = np.pad(p, r, mode="reflect")
    h, w = p.shape
    return q[r - dy:r - dy + h, r - dx:r - dx + w]


def _demosaic_ha(raw, ch):
    g_site = ch == 1
    gh = (_shift(raw, 0, 1) + _shift(raw, 0, -1)) / 2 + (2 * raw - _shift(raw, 0, 2) - _shift(raw, 0, -2)) / 4
    gv = (_shift(raw, 1, 0) + _shift(raw, -1, 0)) / 2 + (2 * raw - _shift(raw, 2, 0) - _shift(raw, -2, 0)) / 4
    dh = np.abs(_shift(raw, 0, 1) - _shift(raw, 0, -1)) + np.abs(2 * raw - _shift(raw, 0, 2) - _shift(raw, 0, -2))
    dv = np.abs(_shift(raw, 1, 0) - _shift(raw, -1, 0)) + np.abs(2 * raw - _shift(raw, 2, 0) - _shift(raw, -2, 0))
    g = np.where(g_site, raw, np.where(dh < dv, gh, np.where(dv < dh, gv, (gh + gv) / 2)))
    out = [None, g, None]
    k = np.array([[1, 2, 1], [2, 4, 2], [1, 2, 1]], np.float64)
    for c in (0, 2):
        m = (ch == c).astype(np.float64)
        diff = (raw - g) * m
        num = sum(k[a + 1, b + 1] * _shift(diff, a, b) for a in (-1, 0, 1) for b in (-1, 0, 1))
        den = sum(k[a + 1, b + 1] * _shift(m, a, b) for a in (-1, 0, 1) for b in (-1, 0, 1))
        out[c] = g + num / den
    return np.stack(out, -1)


def _demosaic_cell(raw, ch):
    """Each 2 x 2 cell: its red, the mean of its greens and its blue, over the whole cell."""
    h, w = raw.shape
    out = np.zeros((h, w, 3))
    for c in range(3):
        m = (ch == c).astype(np.float64)
        s = (raw * m).reshape(h // 2, 2, w // 2, 2).sum((1, 3))
        n = m.reshape(h // 2, 2, w // 2, 2).sum((1, 3))
        out[..., c] = np.repeat(np.repeat(s / n, 2, 0), 2, 1)
    return out


def _sensor(lin, f, rng, noise):
    h, w = lin.shape[:2]
    h2, w2 = h - h % 2, w - w % 2
    lin = lin[:h2, :w2]
    gains = np.array([f.wb_r, 1.0, f.wb_b])
    m = _ccm(f.ccm)
    # The raw signal the camera's colour matrix and white balance turn into this image.
    raw3 = np.clip(lin @ np.linalg.inv(m).T, 0, 1) / gains
    if f.cfa != "none":
        ch = _bayer_masks(h2, w2, f.pattern)
        sig = np.take_along_axis(raw3, ch[..., None], -1)[..., 0]
    else:
        sig = raw3
    if noise:
        var = (f.read / 255.0) ** 2 + (np.clip(sig, 0, None) / f.photons if f.photons > 0 else 0.0)
        sig = sig + rng.standard_normal(sig.shape) * np.sqrt(var)
        rows = rng.standard_normal((sig.shape[0],) + (1,) * (sig.ndim - 1)) * (0.15 * f.read / 255.0)
        sig = sig + rows
    sig = np.round(np.clip(sig, 0, 1) * 4095) / 4095
    if f.cfa == "ha":
        rgb = _demosaic_ha(sig, ch)
    elif f.cfa == "cell":
        rgb = _demosaic_cell(sig, ch)
    else:
        rgb = sig
    out = np.clip(rgb * gains, 0, 1) @ m.T
    if (h2, w2) != (h, w):
        out = np.pad(out, ((0, h - h2), (0, w - w2), (0, 0)), mode="edge")
    return out


# ---------------------------------------------------------------------------- ISP

_YCC = np.array([[0.299, 0.587, 0.114], [-0.168736, -0.331264, 0.5], [0.5, -0.418688, -0.081312]])


def _to_ycc(rgb):
    return rgb @ _YCC.T + np.array([0.0, 128.0, 128.0])


def _from_ycc(ycc):
    return (ycc - np.array([0.0, 128.0, 128.0])) @ np.linalg.inv(_YCC).T


def _sep_gauss(p, sigma):
    r = int(np.ceil(3 * sigma))
    t = np.arange(-r, r + 1)
    k = np.exp(-t * t / (2 * sigma * sigma))
    k /= k.sum()
    q = np.pad(p, ((r, r), (0, 0)), mode="symmetric")
    p = sum(k[i] * q[i:i + p.shape[0]] for i in range(2 * r + 1))
    q = np.pad(p, ((0, 0), (r, r)), mode="symmetric")
    return sum(k[i] * q[:, i:i + p.shape[1]] for i in range(2 * r + 1))


def _box3(p):
    return sum(_shift(p, a, b) for a in (-1, 0, 1) for b in (-1, 0, 1)) / 9


def _denoise(img, f):
    if f.denoise == "wavelet":
        from skimage.restoration import denoise_wavelet
        # The noise estimate of the ISP: the robust spread of luma about its 3 x 3 mean (a
        # frame of replicated 2 x 2 cells has no finest wavelet detail to estimate it from).
        y = _to_ycc(img)[..., 0]
        sigma = max(0.5, 1.4826 * 1.06 * float(np.median(np.abs(y - _box3(y))))) / 255.0
        return 255.0 * denoise_wavelet(np.clip(img / 255.0, 0, 1), sigma=sigma, channel_axis=-1,
                                       convert2ycbcr=True, method="BayesShrink", mode="soft", rescale_sigma=True)
    if f.denoise in ("chroma", "mean"):
        ycc = _to_ycc(img)
        if f.denoise == "chroma":
            ycc[..., 1], ycc[..., 2] = _sep_gauss(ycc[..., 1], 1.5), _sep_gauss(ycc[..., 2], 1.5)
        else:
            ycc[..., 0] = 0.5 * ycc[..., 0] + 0.5 * _box3(ycc[..., 0])
        return _from_ycc(ycc)
    return img


def _sharpen(img, f):
    if f.sharpen <= 0:
        return img
    ycc = _to_ycc(img)
    y = ycc[..., 0]
    if f.sharpen_kind == "dog":
        d = 2.0 * (_sep_gauss(y, 0.7) - _sep_gauss(y, 2.0))
        s = y + f.sharpen * d
        # Overshoot control: the result stays within 2 levels of its 3 x 3 neighbourhood.
        nb = np.stack([_shift(y, a, b) for a in (-1, 0, 1) for b in (-1, 0, 1)])
        s = np.clip(s, nb.min(0) - 2, nb.max(0) + 2)
    else:
        d = y - _sep_gauss(y, 1.1)
        d = np.sign(d) * np.maximum(np.abs(d) - 1.0, 0)  # coring: the smallest details are noise
        s = y + f.sharpen * d
    ycc[..., 0] = s
    return _from_ycc(ycc)


# ---------------------------------------------------------------------------- DCT codec

_QL = np.array([16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
                14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99], np.float64).reshape(8, 8)
_QC = np.full((8, 8), 99.0)
_QC[:4, :4] = np.array([17, 18, 24, 47, 18, 21, 26, 66, 24, 26, 56, 99, 47, 66, 99, 99]).reshape(4, 4)
_DCT = np.array([[np.sqrt((1 if k == 0 else 2) / 8) * np.cos((2 * n + 1) * k * np.pi / 16) for n in range(8)]
                 for k in range(8)])


def _qtable(base, quality):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    return np.clip(np.floor((base * scale + 50) / 100), 1, 255)


def _code_plane(p, q):
    h, w = p.shape
    H, W = -(-h // 8) * 8, -(-w // 8) * 8
    x = np.pad(p - 128.0, ((0, H - h), (0, W - w)), mode="edge")
    b = x.reshape(H // 8, 8, W // 8, 8).transpose(0, 2, 1, 3)
    c = np.einsum("ij,abjk,lk->abil", _DCT, b, _DCT, optimize=True)
    c = np.round(c / q) * q
    r = np.einsum("ji,abjk,kl->abil", _DCT, c, _DCT, optimize=True)
    return (r.transpose(0, 2, 1, 3).reshape(H, W) + 128.0)[:h, :w]


def _jpeg(u8, f):
    ycc = _to_ycc(u8.astype(np.float64))
    h, w = u8.shape[:2]
    ql, qc = _qtable(_QL, f.jpeg), _qtable(_QC, f.jpeg)
    out = np.empty_like(ycc)
    out[..., 0] = _code_plane(ycc[..., 0], ql)
    fy, fx = {"420": (2, 2), "422": (1, 2), "444": (1, 1)}[f.chroma_sub]
    for c in (1, 2):
        p = np.pad(ycc[..., c], ((0, (-h) % fy), (0, (-w) % fx)), mode="edge")
        small = p.reshape(p.shape[0] // fy, fy, p.shape[1] // fx, fx).mean((1, 3))
        dec = _code_plane(small, qc)
        out[..., c] = np.repeat(np.repeat(dec, fy, 0), fx, 1)[:h, :w]
    return np.clip(np.round(_from_ycc(out)), 0, 255).astype(np.uint8)


def render(hr_rgb, f, seed, noise=True):
    rng = np.random.default_rng(seed)
    lin = _sample_half(_optics(_decode(hr_rgb), f), f)
    img = _encode(_sensor(lin, f, rng, noise))
    img = _sharpen(_denoise(img, f), f)
    u8 = np.clip(np.round(img), 0, 255).astype(np.uint8)
    return np.ascontiguousarray(_jpeg(u8, f) if f.jpeg else u8)


def render_with_level(hr_rgb, f, seed):
    lr = render(hr_rgb, f, seed)
    clean = render(hr_rgb, f, seed, noise=False)
    return lr, float(np.std(lr.astype(np.float64) - clean.astype(np.float64)))
