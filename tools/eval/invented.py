"""Invented characters: what an enhancement makes a reader get wrong that it read right before.

    correct_mask(truth, read)             -> bool array over the characters of the normalised
                                             truth: read correctly (inside a block that the
                                             alignment of truth and reading matches)
    invented(truth, read_before, read_after)
        -> dict(chars, digits, invented, invented_digits): characters (and digits) of the
           truth read correctly before and wrongly after
    invented(truth, read_before, read_after, twin_before, twin_after)
        -> the same, counting only what both readings of each page agree on: read correctly
           on the page before and on its twin (the same page with a noise that carries no
           information), and wrongly on both after; Tesseract's own jitter left out
    combine(counts)                       -> the sums of a list of those dicts, with the rates

The alignment is difflib's longest matching blocks (no junk heuristic) over the texts with
their runs of white space folded, as metrics.cer normalises them. A character counts as read
correctly when it lies in a matched block: a letter read as another, dropped, or moved into a
wrong word is not.
"""

import difflib

import numpy as np

from metrics import _normalise


def correct_mask(truth, read):
    t, r = _normalise(truth), _normalise(read)
    mask = np.zeros(len(t), bool)
    for a, _, n in difflib.SequenceMatcher(None, t, r, autojunk=False).get_matching_blocks():
        mask[a:a + n] = True
    return mask


def invented(truth, read_before, read_after, twin_before=None, twin_after=None):
    t = _normalise(truth)
    before, after = correct_mask(truth, read_before), correct_mask(truth, read_after)
    if twin_before is not None:
        before &= correct_mask(truth, twin_before)
        after |= correct_mask(truth, twin_after)
    digit = np.array([c.isdigit() for c in t], bool)
    lost = before & ~after
    return dict(chars=len(t), digits=int(digit.sum()), invented=int(lost.sum()),
                invented_digits=int((lost & digit).sum()))


def combine(counts):
    out = {k: int(sum(c[k] for c in counts)) for k in ("chars", "digits", "invented", "invented_digits")}
    out["rate"] = out["invented"] / max(1, out["chars"])
    out["digit_rate"] = out["invented_digits"] / max(1, out["digits"])
    return out
