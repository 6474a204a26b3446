"""Runs images through libVareloAlgo with the `varelo` camera host tool.

Frames go in and come out as raw frames, so nothing is lost on the way: luma planes as NV12
(neutral chroma) for text super-resolution and moire removal, 14-bit RGB (`rgb16`) for RGB
super-resolution, in a camera's BGR order. Frames smaller than the library's minimum (or of odd size, which 4:2:0 does
not allow) are mirror-padded up to it and cropped back afterwards.

Settings are written into a temporary directory from the templates under config/, so the
float and the quantised variant of a model can be chosen per run (`quant=True` sets
`quantitativeNetwork` / `QuantNet` to 1).
"""

import os
import re
import shutil
import subprocess
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MIN_SIDE = 456  # 488 x 488 patches overlapping by 32


def default_tool():
    return os.environ.get("VARELO_TOOL", os.path.join(ROOT, "build", "tools", "varelo", "varelo"))


def _pad_to(img, min_h, min_w, even):
    h, w = img.shape[:2]
    th, tw = max(h, min_h), max(w, min_w)
    if even:
        th += th % 2
        tw += tw % 2
    if (th, tw) == (h, w):
        return img
    pad = [(0, th - h), (0, tw - w)] + [(0, 0)] * (img.ndim - 2)
    # Reflect needs a source at least as long as the pad; repeat it until it is.
    while img.shape[0] < th or img.shape[1] < tw:
        ph = min(th - img.shape[0], img.shape[0] - 1)
        pw = min(tw - img.shape[1], img.shape[1] - 1)
        img = np.pad(img, [(0, ph), (0, pw)] + [(0, 0)] * (img.ndim - 2), mode="reflect")
    return img[:th, :tw]


class Varelo:
    """One configured tool: library, model directory and settings templates."""

    def __init__(self, tool=None, models=None, config=None, work=None):
        self.tool = tool or default_tool()
        self.models = os.path.abspath(models or os.path.join(ROOT, "models"))
        self.config = os.path.abspath(config or os.path.join(ROOT, "config"))
        self.work = work or tempfile.mkdtemp(prefix="varelo-eval-")
        self._configs = {}
        self.runs = 0

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)

    # Settings -------------------------------------------------------------------------------
    def settings_dir(self, quant=False, overrides=None):
        """A settings directory from the templates; `overrides` maps XML keys to values
        (for RGB, keys inside both groups too)."""
        key = (quant, tuple(sorted((overrides or {}).items())))
        if key in self._configs:
            return self._configs[key]
        out = os.path.join(self.work, f"config{len(self._configs)}")
        for rel in ("textSRconfig.xml", "rgbSRconfig.xml", os.path.join("demoire", "textSRconfig.xml")):
            src = os.path.join(self.config, rel)
            if not os.path.exists(src):
                continue
            with open(src, encoding="utf-8") as f:
                text = f.read().replace("@VARELO_MODEL_DIR@", self.models)
            flag = "1" if quant else "0"
            text = re.sub(r"<quantitativeNetwork>\s*\d+\s*</quantitativeNetwork>",
                          f"<quantitativeNetwork>{flag}</quantitativeNetwork>", text)
            text = re.sub(r"<QuantNet>\s*\d+\s*</QuantNet>", f"<QuantNet>{flag}</QuantNet>", text)
            for k, v in (overrides or {}).items():
                text = re.sub(rf"<{k}>[^<]*</{k}>", f"<{k}>{v}</{k}>", text)
            dst = os.path.join(out, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(dst, "w", encoding="utf-8") as f:
                f.write(text)
        self._configs[key] = out + "/"
        return out + "/"

    def setting(self, algo, key, quant=False, group=None):
        """The value of one key of the settings an algorithm runs with."""
        rel = {"text": "textSRconfig.xml", "moire": "demoire/textSRconfig.xml",
               "rgb": "rgbSRconfig.xml"}[algo]
        with open(os.path.join(self.settings_dir(quant), rel), encoding="utf-8") as f:
            text = f.read()
        if group:
            m = re.search(rf"<{group}>(.*?)</{group}>", text, re.S)
            text = m.group(1) if m else ""
        m = re.search(rf"<{key}>\s*([^<]*?)\s*</{key}>", text)
        return m.group(1) if m else None

    # Runs -----------------------------------------------------------------------------------
    def run_tool(self, args):
        self.runs += 1
        env = dict(os.environ)
        env.setdefault("ANDROID_LOG_TAGS", "*:E")
        proc = subprocess.run([self.tool, "-q"] + args, capture_output=True, text=True, env=env)
        if proc.returncode != 0:
            msg = (proc.stdout + proc.stderr).strip().splitlines()
            raise RuntimeError(msg[-1] if msg else f"varelo exited {proc.returncode}")

    def luma(self, algo, y, quant=False, overrides=None):
        """Runs a uint8 luma plane through text SR ('text') or moire removal ('moire')."""
        h, w = y.shape
        yp = _pad_to(np.ascontiguousarray(y, dtype=np.uint8), MIN_SIDE, MIN_SIDE, even=True)
        ph, pw = yp.shape
        src = os.path.join(self.work, f"in{self.runs}.nv12")
        dst = os.path.join(self.work, f"out{self.runs}.nv12")
        with open(src, "wb") as f:
            f.write(yp.tobytes())
            f.write(np.full((ph // 2, pw), 128, np.uint8).tobytes())
        cfg = self.settings_dir(quant, overrides)
        self.run_tool(["-a", algo, "-f", "nv12", "-s", f"{pw}x{ph}", "--config", cfg, src,
                   "-o", os.path.join(self.work, "out.png"), "-r", dst])
        out = np.fromfile(dst, np.uint8)[: ph * pw].reshape(ph, pw)
        for p in (src, dst):
            os.remove(p)
        return out[:h, :w].copy()

    def rgb(self, mode, rgb, quant=False, overrides=None):
        """Runs an RGB image (float in [0, 1], H x W x 3) through 2x RGB super-resolution;
        returns float [0, 1] of 2H x 2W x 3."""
        h, w = rgb.shape[:2]
        # A camera's 16-bit frame is BGR: the library swaps it into the network's RGB and
        # swaps the result back.
        bgr = np.asarray(rgb, np.float64)[..., ::-1]
        q = np.clip(np.rint(bgr * 16383.0), 0, 16383).astype(np.uint16)
        qp = _pad_to(q, MIN_SIDE, MIN_SIDE, even=False)
        ph, pw = qp.shape[:2]
        src = os.path.join(self.work, f"in{self.runs}.rgb16")
        dst = os.path.join(self.work, f"out{self.runs}.rgb16")
        qp.astype("<u2").tofile(src)
        cfg = self.settings_dir(quant, overrides)
        self.run_tool(["-a", "rgb", "-m", mode, "-f", "rgb16", "-s", f"{pw}x{ph}", "--config", cfg, src,
                   "-o", os.path.join(self.work, "out.png"), "-r", dst])
        out = np.fromfile(dst, "<u2")[: 4 * ph * pw * 3].reshape(2 * ph, 2 * pw, 3)
        for p in (src, dst):
            os.remove(p)
        return out[: 2 * h, : 2 * w, ::-1].astype(np.float32) / 16383.0

    def rgb_nv21(self, mode, rgb_u8, quant=False, overrides=None):
        """Runs an 8-bit RGB image through 2x RGB super-resolution as an NV21 frame (the tool
        converts it with BT.601 full range; quantised models take 8-bit frames only); returns
        the luma plane of the 2x output (float, 8-bit units)."""
        from PIL import Image

        h, w = rgb_u8.shape[:2]
        padded = _pad_to(np.ascontiguousarray(rgb_u8, dtype=np.uint8), MIN_SIDE, MIN_SIDE, even=True)
        ph, pw = padded.shape[:2]
        src = os.path.join(self.work, f"in{self.runs}.png")
        dst = os.path.join(self.work, f"out{self.runs}.nv21")
        Image.fromarray(padded).save(src, compress_level=1)
        cfg = self.settings_dir(quant, overrides)
        self.run_tool(["-a", "rgb", "-m", mode, "-f", "nv21", "--config", cfg, src,
                       "-o", os.path.join(self.work, "out.png"), "-r", dst])
        out = np.fromfile(dst, np.uint8)[: 4 * ph * pw].reshape(2 * ph, 2 * pw)
        for p in (src, dst):
            os.remove(p)
        return out[: 2 * h, : 2 * w].astype(np.float64)
