"""Where the training, validation and held-out images come from (Debian packages only).

Stable API (other tools import it; run everything with /usr/bin/python3):

    font_files(split, wide)  -> sorted list of font paths; split "train", "val" or "heldout";
                                wide 1 adds the further training faces of FONT_WIDE[0],
                                wide 2 those of FONT_WIDE[1] too
    text_files(split)        -> sorted list of plain-text paths; split "train" or "heldout"
    read_text(path)          -> the file's text (latin-1 safe), or "" when unreadable
    photo_files(split)       -> sorted list of photograph paths; split "train" or "val"
    load_rgb(path)           -> (rgb uint8 HxWx3, mask bool HxW: pixels that are opaque)
    heldout_images()         -> list of (name, rgb uint8 HxWx3): scikit-image's data and
                                mate-backgrounds, NEVER used for training or validation

Packages (scripts/bootstrap --tools installs them): fonts-dejavu, fonts-liberation,
fonts-freefont-ttf, fonts-urw-base35, fonts-crosextra-carlito, fonts-crosextra-caladea,
fonts-lato, fonts-open-sans, fonts-roboto-unhinted, fonts-cantarell, fonts-sil-gentium,
fonts-paratype, fonts-ebgaramond, fonts-go, fonts-noto-core, fonts-sil-charis,
fonts-sil-andika, fonts-b612, fonts-hack (training fonts), fonts-linuxlibertine, fonts-inter,
fonts-jetbrains-mono (validation fonts); the copyright files under /usr/share/doc and /usr/share/common-licenses
(texts); opencv-doc, stellarium-data, extremetuxracer-data (photographs), plasma-workspace-wallpapers
(validation photographs). The held-out images come
from python3-skimage and mate-backgrounds, which only the evaluation needs.

Splits are fixed by name, so every run sees the same lists.
"""

import glob
import os
import zlib

import numpy as np
from PIL import Image

FONT_DIRS = [
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/truetype/freefont",
    "/usr/share/fonts/truetype/crosextra",
    "/usr/share/fonts/opentype/urw-base35",
]
# Further training faces (directories or glob patterns), in two steps: humanist and
# geometric sans and old-style serifs; then Noto's Latin faces, reading and screen faces.
# Not TeX Gyre: its faces are copies of URW's, Heros that of the held-out Nimbus Sans.
FONT_WIDE = [
    ["/usr/share/fonts/truetype/lato", "/usr/share/fonts/truetype/open-sans",
     "/usr/share/fonts/truetype/roboto/unhinted", "/usr/share/fonts/opentype/cantarell",
     "/usr/share/fonts/truetype/gentium", "/usr/share/fonts/truetype/paratype",
     "/usr/share/fonts/opentype/ebgaramond", "/usr/share/fonts/fonts-go"],
    ["/usr/share/fonts/truetype/noto/NotoSans-*.ttf", "/usr/share/fonts/truetype/noto/NotoSerif-*.ttf",
     "/usr/share/fonts/truetype/charis", "/usr/share/fonts/truetype/andika",
     "/usr/share/fonts/opentype/b612", "/usr/share/fonts/truetype/hack"],
]
# Symbol, math and ornament faces render no readable running text; hairline and display
# weights and small capitals are not what a page is set in.
FONT_SKIP = ("DejaVuMathTeXGyre", "D050000L", "StandardSymbolsPS", "Z003", "ExtraLight", "Thin",
             "Hairline", "Black", "Heavy", "ExtraBold", "Smallcaps")
# Fonts kept out of training so that the evaluation also meets unseen letter shapes.
HELDOUT_FONTS = ("Caladea-Regular", "Carlito-Regular", "NimbusSans-Regular")
# Validation faces, in families that neither training nor the evaluation uses: models are
# chosen on letter shapes they have not learnt, as the evaluation measures them.
VAL_FONTS = ("/usr/share/fonts/opentype/linux-libertine/LinLibertine_R.otf",
             "/usr/share/fonts/opentype/linux-libertine/LinBiolinum_R.otf",
             "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
             "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf")

# Licence texts kept out of training (the evaluation renders its pages from these).
HELDOUT_TEXTS = ("GPL-3", "Apache-2.0", "MPL-2.0", "LGPL-2.1")


def font_files(split="train", wide=False):
    if split == "val":
        return [f for f in VAL_FONTS if os.path.isfile(f)]
    entries = list(FONT_DIRS)
    if split == "train":
        for extra in FONT_WIDE[:int(wide)]:
            entries += extra
    files = []
    for e in entries:
        if os.path.isdir(e):
            files += glob.glob(os.path.join(e, "**", "*.ttf"), recursive=True)
            files += glob.glob(os.path.join(e, "**", "*.otf"), recursive=True)
        else:
            files += glob.glob(e)
    files = sorted(f for f in files if not any(s in os.path.basename(f) for s in FONT_SKIP))
    held = [f for f in files if os.path.splitext(os.path.basename(f))[0] in HELDOUT_FONTS]
    if split == "heldout":
        return held
    return [f for f in files if f not in held]


def text_files(split="train"):
    licenses = sorted(glob.glob("/usr/share/common-licenses/*"))
    held = [f for f in licenses if os.path.basename(f) in HELDOUT_TEXTS]
    if split == "heldout":
        return held
    docs = sorted(glob.glob("/usr/share/doc/*/copyright"))
    return [f for f in licenses if f not in held and os.path.isfile(f)] + docs


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read(200000).decode("latin-1")
    except OSError:
        return ""


# Photographs with real detail. Documentation figures, logos, charts and synthetic
# patterns of opencv-doc are left out by name.
_OPENCV_DIR = "/usr/share/doc/opencv-doc/examples/data"
_OPENCV_PHOTOS = (
    "aero1.jpg", "aero3.jpg", "apple.jpg", "baboon.jpg", "basketball1.png", "board.jpg",
    "building.jpg", "butterfly.jpg", "fruits.jpg", "graf1.png", "graf3.png", "home.jpg",
    "leuvenA.jpg", "leuvenB.jpg", "messi5.jpg", "orange.jpg", "rubberwhale1.png",
    "smarties.png", "squirrel_cls.jpg", "stuff.jpg", "box_in_scene.png", "left.jpg",
    "right.jpg", "aloeL.jpg", "aloeR.jpg", "HappyFish.jpg", "ela_original.jpg", "pic1.png",
    "pic3.png", "pic5.png", "licenseplate_motion.jpg",
    "left01.jpg", "left05.jpg", "left09.jpg", "right03.jpg", "right07.jpg",
)
_STELLARIUM = (
    "garching/garching-gl1.png", "garching/garching-gl2.png", "garching/garching-gl3.png",
    "garching/garching-gl4.png", "garching/garching-ground3.png",
    "grossmugl/grossmugl_leeberg_crop11.25_2048.png",
    "hurricane/hurricane1.png", "hurricane/hurricane2.png", "hurricane/hurricane3.png",
    "hurricane/hurricane4.png", "hurricane/hurricane5.png", "hurricane/hurricane6.png",
    "hurricane/hurricane7.png", "hurricane/hurricane8.png", "hurricane/hurricaneb.png",
    "guereins/guereinsb.png", "ocean/ocean9.png", "trees/trees_512.png", "mars/mars.png",
    "moon/apollo17.png",
)
_ETR_TERRAINS = "/usr/share/games/etr/terrains"


def _all_photos():
    files = [os.path.join(_OPENCV_DIR, n) for n in _OPENCV_PHOTOS]
    files += [os.path.join("/usr/share/stellarium/landscapes", n) for n in _STELLARIUM]
    files += sorted(glob.glob(os.path.join(_ETR_TERRAINS, "*.png")))
    files += sorted(glob.glob("/usr/share/games/etr/env/tuxracer/*/front.png"))
    return sorted(f for f in files if os.path.isfile(f))


# Photographs among plasma-workspace-wallpapers' pictures (the others are renders), JPEG of
# quality about 90 or PNG; stored larger than their detail, they are halved on loading
# (load_rgb), which also hides the JPEG blocks. Validation only: they came after the
# training of the wide RGB models had started, and smooth ones (DarkestHour, Kite,
# summer_1am) keep the do-no-harm measure honest.
_PLASMA_DIR = "/usr/share/wallpapers"
_PLASMA_PHOTOS = ("ColdRipple/contents/images/2560x1600.jpg", "ColorfulCups/contents/images/2560x1600.jpg",
                  "DarkestHour/contents/images/2560x1600.jpg", "FallenLeaf/contents/images/2560x1600.jpg",
                  "Kite/contents/images/2560x1600.jpg", "MilkyWay/contents/images/5120x2880.png",
                  "summer_1am/contents/images/2560x1600.jpg")


def _plasma_photos():
    return [f for f in (os.path.join(_PLASMA_DIR, n) for n in _PLASMA_PHOTOS) if os.path.isfile(f)]


def photo_files(split="train"):
    """Training or validation photographs; one in eight (by a hash of the name) validates,
    and the wallpaper photographs (_PLASMA_PHOTOS) validate only."""
    files = _all_photos()
    val = [f for f in files if zlib.crc32(f.encode()) % 8 == 0]
    return val + _plasma_photos() if split == "val" else [f for f in files if f not in val]


def load_rgb(path):
    im = Image.open(path)
    if path.startswith(_PLASMA_DIR + "/"):
        im = im.convert("RGB").reduce(2)
    if im.mode in ("RGBA", "LA") or (im.mode == "P" and "transparency" in im.info):
        im = im.convert("RGBA")
        a = np.asarray(im)
        return np.ascontiguousarray(a[:, :, :3]), a[:, :, 3] >= 250
    rgb = np.asarray(im.convert("RGB"))
    return np.ascontiguousarray(rgb), np.ones(rgb.shape[:2], dtype=bool)


_SKIMAGE_HELD = ("astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "camera.png",
                 "brick.png", "grass.png", "gravel.png", "hubble_deep_field.jpg", "motorcycle_left.png",
                 "immunohistochemistry.png", "ihc.png", "retina.jpg", "coins.png", "moon.png")


def heldout_images():
    """Held-out test photographs (scikit-image's data, mate-backgrounds), as RGB uint8."""
    out = []
    sk = "/usr/lib/python3/dist-packages/skimage/data"
    for n in _SKIMAGE_HELD:
        p = os.path.join(sk, n)
        if os.path.isfile(p):
            out.append(("skimage/" + n, load_rgb(p)[0]))
    for p in sorted(glob.glob("/usr/share/backgrounds/mate/**/*.*", recursive=True)):
        if p.lower().endswith((".jpg", ".jpeg", ".png")):
            out.append(("mate/" + os.path.relpath(p, "/usr/share/backgrounds/mate"), load_rgb(p)[0]))
    return out
