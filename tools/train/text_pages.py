"""Clean page content for the text model: what a phone camera in text mode points at.

Stable API (numpy in, numpy out; rng is a numpy.random.Generator; pages are uint8 luma,
BT.601 of the RGB page as the library's NV12 frames carry it):

    token(rng)                       -> one non-prose token: an amount, a date, a time, a
                                        phone number, a code, an identifier, a file name ...
    mixed_words(words, rng, p)       -> the prose words with tokens mixed in (share p)
    colours(rng)                     -> (paper RGB, ink RGB): light paper with dark ink,
                                        light ink on dark or coloured grounds, coloured ink
    render_lines(lines, font, rng, size, font_px, paper, ink)
                                     -> (luma page, [(line, y0, y1)]): lines of text laid
                                        out top to bottom; lines that do not fit are dropped
    page(words, fonts, rng, size)    -> one training page: prose, table, form, receipt or
                                        screen layout in any colours, then perhaps uneven
                                        light, a shadow, perspective or a curved sheet
    non_text(photos, rng, size)      -> a crop without text: photograph, flat fill,
                                        gradient or colour blocks (the network's input and
                                        target alike: it must leave them as they are)

The geometry and the light are part of the clean page (the target): the network must keep
a shaded or tilted page as it is and only undo the camera's blur and noise.
"""

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

import degrade

_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
_UNITS = ("kg", "g", "mm", "cm", "m", "km", "ml", "l", "s", "ms", "MB", "GB", "kWh", "V", "A", "px", "%")
_CUR = ("EUR", "USD", "CHF", "GBP", "$", "\u20ac", "\u00a3")
_LABELS = ("Name", "Date", "Invoice", "Order", "Customer", "Account", "Amount", "Total", "VAT",
           "Phone", "Ref", "Serial", "Model", "ID", "Due", "Qty", "Price", "Item", "Code", "Time",
           "Address", "City", "ZIP", "Email", "Subtotal", "Discount", "Balance", "Status", "ISO")
_UI = ("Settings", "Cancel", "OK", "Save", "Open", "Delete", "Search", "Share", "Next", "Back",
       "Sign in", "Download", "Battery", "Wi-Fi", "Bluetooth", "Display", "Storage", "Update",
       "Notifications", "Privacy", "Apply", "Retry", "Details", "Help", "Close", "Edit", "Copy")


def _digits(rng, n):
    return "".join(str(int(d)) for d in rng.integers(0, 10, n))


def _letters(rng, n, upper=True):
    a = "ABCDEFGHJKLMNPQRSTUVWXYZ" if upper else "abcdefghijkmnopqrstuvwxyz"
    return "".join(a[int(i)] for i in rng.integers(0, len(a), n))


def token(rng):
    k = int(rng.integers(0, 16))
    y, m, d = int(rng.integers(1990, 2040)), int(rng.integers(1, 13)), int(rng.integers(1, 29))
    if k == 0:
        return f"{y}-{m:02d}-{d:02d}"
    if k == 1:
        return rng.choice([f"{d:02d}.{m:02d}.{y}", f"{m:02d}/{d:02d}/{y % 100:02d}", f"{d} {_MONTHS[m - 1]} {y}"])
    if k == 2:
        return f"{int(rng.integers(0, 24)):02d}:{int(rng.integers(0, 60)):02d}"
    if k == 3:
        v = float(rng.choice([rng.uniform(0, 100), rng.uniform(0, 10000)]))
        s = f"{v:,.2f}" if rng.random() < 0.5 else f"{v:.2f}".replace(".", ",")
        return rng.choice([s, f"{rng.choice(_CUR)} {s}", f"{s} {rng.choice(_CUR)}", f"-{s}"])
    if k == 4:
        return rng.choice([f"+{int(rng.integers(1, 99))} {_digits(rng, 2)} {_digits(rng, 4)} {_digits(rng, 3)}",
                           f"({_digits(rng, 3)}) {_digits(rng, 3)}-{_digits(rng, 4)}"])
    if k == 5:
        return rng.choice([f"{_digits(rng, 4)}-{_letters(rng, 1)}", f"{_letters(rng, 3)}-{y}-{_digits(rng, 5)}",
                           f"{_letters(rng, 2)}{_digits(rng, 2)}-{_letters(rng, 4)}{_digits(rng, 2)}"])
    if k == 6:
        return f"{rng.integers(0, 1000)}{rng.choice(['', '.5', '.25'])} {rng.choice(_UNITS)}"
    if k == 7:
        return rng.choice([f"ISO {rng.choice([100, 200, 400, 800, 1600, 3200])}", f"f/{rng.choice([1.8, 2.8, 4, 5.6, 8])}",
                           f"1/{rng.choice([60, 125, 250, 500, 1000])} s", f"v{rng.integers(0, 10)}.{rng.integers(0, 20)}.{rng.integers(0, 9)}"])
    if k == 8:
        a, b = _letters(rng, int(rng.integers(3, 8)), False), _letters(rng, int(rng.integers(2, 7)), False)
        return rng.choice([f"{a}_{b}", f"{a}{b.capitalize()}", f"{a}.{rng.choice(['pdf', 'txt', 'cpp', 'json', 'png'])}",
                           f"{a}@{b}.org", f"/usr/{a}/{b}", f"{a}({b})", f"{a}={rng.integers(0, 5000)}"])
    if k == 9:
        return _digits(rng, int(rng.integers(1, 9)))
    if k == 10:
        return f"{rng.integers(0, 100)}%"
    if k == 11:
        return f"#{_digits(rng, int(rng.integers(3, 7)))}"
    if k == 12:
        return f"{_letters(rng, 2)}{_digits(rng, 2)} {_digits(rng, 4)} {_digits(rng, 4)} {_digits(rng, 2)}"
    if k == 13:
        return _letters(rng, int(rng.integers(2, 5)))
    if k == 14:
        return str(rng.choice(_LABELS)) + ":"
    return f"{rng.integers(1, 999)}x{rng.integers(1, 999)}"


def mixed_words(words, rng, p=0.25):
    out = []
    for w in words:
        out.append(token(rng) if rng.random() < p else w)
    return out


def _luma(rgb):
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]


def _random_rgb(rng, lo=0, hi=255):
    return tuple(int(v) for v in rng.integers(lo, hi + 1, 3))


def colours(rng):
    """(paper, ink) RGB with a luma contrast of at least 45 levels."""
    k = rng.random()
    for _ in range(50):
        if k < 0.45:  # paper: white or tinted; ink dark, sometimes coloured
            g = int(rng.integers(190, 256)) if rng.random() < 0.7 else 255
            paper = tuple(int(np.clip(g + rng.integers(-12, 13), 0, 255)) for _ in range(3))
            ink = (int(rng.integers(0, 80)),) * 3 if rng.random() < 0.6 else _random_rgb(rng, 0, 170)
        elif k < 0.65:  # light on dark (screens, signs)
            g = int(rng.integers(0, 80))
            paper = tuple(int(np.clip(g + rng.integers(-10, 11), 0, 255)) for _ in range(3))
            ink = (int(rng.integers(170, 256)),) * 3 if rng.random() < 0.6 else _random_rgb(rng, 120, 255)
        else:  # coloured ground (labels, buttons, banners), light or dark ink
            paper = _random_rgb(rng)
            ink = (255, 255, 255) if rng.random() < 0.4 else _random_rgb(rng)
        if abs(_luma(paper) - _luma(ink)) >= 45:
            return paper, ink
    return (255, 255, 255), (0, 0, 0)


def _font(path, px):
    return ImageFont.truetype(path, max(6, int(px)))


def _to_luma(img):
    a = np.asarray(img, np.float32)
    y = 0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]
    return np.clip(np.rint(y), 0, 255).astype(np.uint8)


def render_lines(lines, font_path, rng, size, font_px, paper, ink, spacing=1.35, margin=None):
    w, h = size
    img = Image.new("RGB", (w, h), tuple(paper))
    draw = ImageDraw.Draw(img)
    font = _font(font_path, font_px)
    margin = int(margin if margin is not None else max(4, font_px // 2))
    y, placed = margin, []
    for line in lines:
        box = draw.textbbox((margin, y), line, font=font)
        if box[3] > h - 2 or box[2] > w - 2:
            break
        draw.text((margin, y), line, font=font, fill=tuple(ink))
        placed.append((line, box[1], box[3]))
        y += int(round(font_px * spacing))
    return _to_luma(img), placed


def _prose(draw, words, fonts, rng, w, h, ink, px):
    font = _font(fonts[int(rng.integers(len(fonts)))], px)
    margin = int(rng.integers(2, max(3, px)))
    y = margin - int(rng.integers(0, px))
    for line in degrade._wrap(draw, mixed_words(words, rng, rng.uniform(0.05, 0.4)), font, w - 2 * margin):
        if y > h:
            break
        draw.text((margin, y), line, font=font, fill=ink)
        y += px * rng.uniform(1.1, 1.6)


def _table(draw, words, fonts, rng, w, h, ink, px, paper):
    font = _font(fonts[int(rng.integers(len(fonts)))], px)
    head = _font(fonts[int(rng.integers(len(fonts)))], px)
    cols = int(rng.integers(2, 6))
    # Columns evenly spread with some jitter, so that cells rarely run into each other.
    xs = (np.linspace(4, w, cols + 1)[:-1] + rng.uniform(-0.1, 0.1, cols) * w / cols).astype(int)
    xs[0] = 4
    row = int(px * rng.uniform(1.4, 2.0))
    lines = rng.random() < 0.6
    stripe = rng.random() < 0.3
    shade = tuple(int(np.clip(c + (18 if _luma(paper) < 128 else -18), 0, 255)) for c in paper)
    y = int(rng.integers(-row // 2, row))
    r = 0
    while y < h:
        if stripe and r % 2:
            draw.rectangle((0, y, w, y + row), fill=shade)
        for c, x in enumerate(xs):
            if r == 0:
                t = str(rng.choice(_LABELS))
                f = head
            else:
                t = words[int(rng.integers(len(words)))] if (c == 0 and rng.random() < 0.6) else token(rng)
                f = font
            draw.text((int(x) + 3, y + (row - px) // 2), t, font=f, fill=ink)
        if lines:
            draw.line((0, y + row, w, y + row), fill=ink, width=1)
        y += row
        r += 1
    if lines and rng.random() < 0.5:
        for x in xs[1:]:
            draw.line((int(x), 0, int(x), h), fill=ink, width=1)


def _form(draw, words, fonts, rng, w, h, ink, px, paper):
    font = _font(fonts[int(rng.integers(len(fonts)))], px)
    y = int(rng.integers(2, px + 2))
    while y < h:
        x = int(rng.integers(2, 20))
        label = str(rng.choice(_LABELS)) + ":"
        draw.text((x, y), label, font=font, fill=ink)
        x2 = x + int(draw.textlength(label, font=font)) + int(rng.integers(6, 30))
        kind = rng.random()
        if kind < 0.4:  # a box with a value
            bw = int(rng.integers(60, max(61, w - x2 - 2)))
            draw.rectangle((x2, y - 3, x2 + bw, y + px + 4), outline=ink, width=1)
            draw.text((x2 + 4, y), token(rng), font=font, fill=ink)
        elif kind < 0.7:  # an underlined field
            draw.text((x2, y), " ".join([token(rng)] + list(rng.choice(words, 2))), font=font, fill=ink)
            draw.line((x2, y + px + 3, w - 4, y + px + 3), fill=ink, width=1)
        else:  # check boxes
            for _ in range(int(rng.integers(1, 4))):
                s = max(6, px - 2)
                draw.rectangle((x2, y + 1, x2 + s, y + 1 + s), outline=ink, width=1)
                if rng.random() < 0.5:
                    draw.line((x2 + 2, y + s // 2, x2 + s // 2, y + s - 1, x2 + s - 1, y + 3), fill=ink, width=1)
                t = str(rng.choice(words))
                draw.text((x2 + s + 4, y), t, font=font, fill=ink)
                x2 += s + 12 + int(draw.textlength(t, font=font))
        y += int(px * rng.uniform(1.8, 2.6))


def monospace(fonts):
    """The monospace faces among font paths (by their file names)."""
    return [f for f in fonts if "Mono" in f or "mono" in f or "Courier" in f or "Hack" in f]


def _receipt(draw, words, fonts, rng, w, h, ink, px):
    mono = monospace(fonts)
    font = _font((mono or fonts)[int(rng.integers(len(mono or fonts)))], px)
    y = int(rng.integers(2, px))
    while y < h:
        k = rng.random()
        if k < 0.12:
            draw.text((4, y), "-" * 80 if rng.random() < 0.5 else "=" * 80, font=font, fill=ink)
        else:
            left = " ".join(rng.choice(words, int(rng.integers(1, 3)))).upper() if k < 0.7 else str(rng.choice(_LABELS)).upper()
            right = token(rng) if rng.random() < 0.5 else f"{rng.uniform(0, 300):.2f}"
            draw.text((4, y), left[:24], font=font, fill=ink)
            draw.text((max(4, w - 6 - int(draw.textlength(right, font=font))), y), right, font=font, fill=ink)
        y += int(px * rng.uniform(1.2, 1.5))


def _screen(img, draw, words, fonts, rng, w, h, px):
    """A phone or desktop screen: bars, list rows, buttons in colour, small type."""
    dark = rng.random() < 0.5
    bg = (int(rng.integers(10, 50)),) * 3 if dark else (int(rng.integers(235, 256)),) * 3
    fg = (int(rng.integers(200, 256)),) * 3 if dark else (int(rng.integers(0, 60)),) * 3
    draw.rectangle((0, 0, w, h), fill=bg)
    font = _font(fonts[int(rng.integers(len(fonts)))], px)
    y = 0
    while y < h:
        k = rng.random()
        if k < 0.2:  # a bar in colour with light text
            bar, ink = colours(rng)
            bh = int(px * rng.uniform(1.8, 2.6))
            draw.rectangle((0, y, w, y + bh), fill=bar)
            draw.text((8, y + (bh - px) // 2), " ".join([str(rng.choice(_UI))] + [token(rng)]), font=font, fill=ink)
            y += bh
        elif k < 0.45:  # buttons
            x = 6
            for _ in range(int(rng.integers(1, 4))):
                fill, ink = colours(rng)
                t = str(rng.choice(_UI))
                bw = int(draw.textlength(t, font=font)) + 2 * int(rng.integers(6, 16))
                bh = int(px * rng.uniform(1.6, 2.2))
                draw.rounded_rectangle((x, y + 4, x + bw, y + 4 + bh), radius=int(rng.integers(0, bh // 2 + 1)), fill=fill)
                draw.text((x + (bw - int(draw.textlength(t, font=font))) // 2, y + 4 + (bh - px) // 2), t, font=font, fill=ink)
                x += bw + int(rng.integers(6, 20))
            y += int(px * 2.6)
        else:  # a list row: label, value, a rule
            t = " ".join(rng.choice(words, int(rng.integers(1, 4))))
            draw.text((8, y + 4), t, font=font, fill=fg)
            v = token(rng)
            draw.text((max(8, w - 8 - int(draw.textlength(v, font=font))), y + 4), v, font=font, fill=fg)
            y += int(px * rng.uniform(1.8, 2.4))
            grey = tuple(int(c * 0.6 + f * 0.4) for c, f in zip(bg, fg))
            draw.line((8, y, w, y), fill=grey, width=1)


def _light(page, rng):
    """Uneven light: a smooth multiplicative field, sometimes a soft shadow edge."""
    h, w = page.shape
    yy, xx = np.mgrid[:h, :w].astype(np.float32)
    a = rng.uniform(0, 2 * np.pi)
    ramp = (np.cos(a) * xx + np.sin(a) * yy) / max(h, w)
    field = 1.0 - rng.uniform(0.05, 0.35) * (ramp - ramp.min()) / max(1e-6, np.ptp(ramp))
    if rng.random() < 0.4:
        b = rng.uniform(0, 2 * np.pi)
        d = np.cos(b) * (xx - rng.uniform(0, w)) + np.sin(b) * (yy - rng.uniform(0, h))
        soft = rng.uniform(3, 30)
        field *= 1.0 - rng.uniform(0.15, 0.45) / (1.0 + np.exp(np.clip(-d / soft, -60, 60)))
    return np.clip(np.rint(page * field), 0, 255).astype(np.uint8)


def _warp(page, rng, curve):
    """Perspective (corners moved by up to 12 %) or a curved sheet, resampled from a page
    at twice the size so that the target stays sharp."""
    h, w = page.shape
    big = cv2.resize(page, (2 * w, 2 * h), interpolation=cv2.INTER_CUBIC)
    H, W = big.shape
    fill = int(np.median(page))
    if curve:
        yy, xx = np.mgrid[:H, :W].astype(np.float32)
        amp = rng.uniform(4, 24)
        ph = rng.uniform(0, 2 * np.pi)
        mapy = yy + amp * np.sin(np.pi * xx / W * rng.uniform(0.5, 1.5) + ph)
        mapx = xx * (1 + rng.uniform(-0.03, 0.03) * np.cos(np.pi * xx / W))
        out = cv2.remap(big, mapx, mapy, cv2.INTER_CUBIC, borderMode=cv2.BORDER_CONSTANT, borderValue=fill)
    else:
        src = np.float32([[0, 0], [W, 0], [W, H], [0, H]])
        dst = src + rng.uniform(-0.12, 0.12, (4, 2)).astype(np.float32) * np.float32([W, H])
        m = cv2.getPerspectiveTransform(src, dst)
        out = cv2.warpPerspective(big, m, (W, H), flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_CONSTANT,
                                  borderValue=fill)
    return cv2.resize(out, (w, h), interpolation=cv2.INTER_AREA)


def page(words, fonts, rng, size=(384, 384), font_px=None):
    w, h = size
    if font_px is None:
        font_px = np.exp(rng.uniform(np.log(10), np.log(22))) if rng.random() < 0.8 else rng.uniform(22, 36)
    px = int(round(font_px))
    paper, ink = colours(rng)
    img = Image.new("RGB", (w, h), paper)
    draw = ImageDraw.Draw(img)
    k = rng.random()
    if k < 0.4:
        _prose(draw, words, fonts, rng, w, h, ink, px)
    elif k < 0.55:
        _table(draw, words, fonts, rng, w, h, ink, px, paper)
    elif k < 0.7:
        _form(draw, words, fonts, rng, w, h, ink, px, paper)
    elif k < 0.8:
        _receipt(draw, words, fonts, rng, w, h, ink, px)
    else:
        _screen(img, draw, words, fonts, rng, w, h, px)
    out = _to_luma(img)
    if rng.random() < 0.3:
        out = _light(out, rng)
    r = rng.random()
    if r < 0.15:
        out = _warp(out, rng, curve=False)
    elif r < 0.25:
        out = _warp(out, rng, curve=True)
    return out


def non_text(photos, rng, size):
    """A crop without text, uint8 luma of size x size."""
    k = rng.random()
    yy, xx = np.mgrid[:size, :size].astype(np.float32) / size
    if k < 0.45 and photos:
        img = photos[int(rng.integers(len(photos)))]
        h, w = img.shape
        s = int(min(h, w, size / rng.uniform(0.4, 1.0)))
        y, x = int(rng.integers(0, h - s + 1)), int(rng.integers(0, w - s + 1))
        return cv2.resize(img[y:y + s, x:x + s], (size, size), interpolation=cv2.INTER_AREA)
    if k < 0.65:
        return np.full((size, size), int(rng.integers(0, 256)), np.uint8)
    if k < 0.8:
        a = rng.uniform(0, 2 * np.pi)
        g = np.cos(a) * xx + np.sin(a) * yy
        lo, hi = sorted(rng.integers(0, 256, 2))
        g = (g - g.min()) / max(1e-6, np.ptp(g))
        return np.clip(np.rint(lo + (hi - lo) * g), 0, 255).astype(np.uint8)
    # Colour blocks (the luma of flat colour fills), some with soft edges.
    img = np.full((size, size), int(rng.integers(0, 256)), np.float32)
    for _ in range(int(rng.integers(1, 6))):
        y0, x0 = rng.integers(0, size, 2)
        y1, x1 = y0 + rng.integers(8, size), x0 + rng.integers(8, size)
        img[y0:y1, x0:x1] = _luma(_random_rgb(rng))
    if rng.random() < 0.3:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.5, 3))
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)
