#!/usr/bin/python3
"""The rows of text_val.py JSON files per severity: pages binned by the degraded page's CER.

    /usr/bin/python3 tools/eval/text_bins.py --gen c FILE.json [FILE.json ...]
        [--edges 0.15,0.35,0.6] [--markdown]

For each bin (the degraded page's CER below 15 %, 15 ... 35, 35 ... 60, above 60 % by
default) and each row of the files (the degraded page, the filters, the models): the pages
in the bin, the CER and its ratio to the degraded page's, the invented characters (all and
digits, over the bin's characters and digits), the pages read worse by more than half a
point and the mean luma gain; with text_val.py --floor, the invented characters both
readings of a page agree on. Rows of the same name in several files are taken once. The
characters and digits per page come from the JSON when text_val.py stored them; older files
have only counts of what was invented, and the validation texts are rendered again (no
degradation) to count them.
"""

import argparse
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "train"))
import metrics  # noqa: E402


def page_counts(count):
    import text_val  # noqa: PLC0415 (renders pages: only for JSON files without counts)
    out = {}
    for p in text_val.val_pages(count, ()):
        t = metrics._normalise(p.text)
        out[p.name] = (len(t), sum(c.isdigit() for c in t))
    return out


def rows_of(files, gen):
    rows, pages = {}, None
    for f in files:
        d = json.load(open(f))
        pages = d["pages"]
        for name, s in d["generators"].get(gen, {}).items():
            rows.setdefault(name, s["per_page"])
    return rows, pages


def table(rows, counts, edges):
    deg = {q["page"]: q["cer_degraded"] for q in rows["degraded"]}
    bounds = [0.0] + edges + [float("inf")]
    bins = [(lo, hi) for lo, hi in zip(bounds[:-1], bounds[1:])] + [(0.0, float("inf"))]
    out = []
    for lo, hi in bins:
        sel = {p for p, c in deg.items() if lo <= c < hi}
        chars = sum(counts[p][0] for p in sel)
        digits = sum(counts[p][1] for p in sel)
        base = sum(deg[p] * counts[p][0] for p in sel) / max(1, chars)
        for name, per in rows.items():
            qs = [q for q in per if q["page"] in sel]
            cer = sum(q["cer"] * counts[q["page"]][0] for q in qs) / max(1, chars)
            out.append(dict(lo=lo, hi=hi, pages=len(sel), name=name, cer=cer, cer_degraded=base,
                            ratio=cer / max(1e-9, base),
                            invented=sum(q["invented"] for q in qs) / max(1, chars),
                            invented_digits=sum(q["invented_digits"] for q in qs) / max(1, digits),
                            invented_count=sum(q["invented"] for q in qs),
                            stable=(sum(q["invented_stable"] for q in qs) / max(1, chars)
                                    if qs and all("invented_stable" in q for q in qs) else None),
                            worse=sum(1 for q in qs if q["cer"] > q["cer_degraded"] + 0.005),
                            gain=float(np.mean([q["psnr"] - q["psnr_degraded"] for q in qs])) if qs else 0.0))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="+")
    ap.add_argument("--gen", default="c")
    ap.add_argument("--edges", default="0.15,0.35,0.6")
    ap.add_argument("--markdown", action="store_true")
    args = ap.parse_args()
    rows, pages = rows_of(args.files, args.gen)
    first = rows["degraded"]
    if all("chars" in q for q in first):
        counts = {q["page"]: (q["chars"], q["digits"]) for q in first}
    else:
        counts = page_counts(pages)
    edges = [float(e) for e in args.edges.split(",")]
    for r in table(rows, counts, edges):
        span = "all" if r["lo"] == 0 and r["hi"] == float("inf") else (
            f"< {r['hi']:.0%}" if r["lo"] == 0 else (f"> {r['lo']:.0%}" if r["hi"] == float("inf")
                                                    else f"{r['lo']:.0%}-{r['hi']:.0%}"))
        stable = "" if r["stable"] is None else f"{r['stable']:.2%}"
        if args.markdown:
            print(f"| {span} ({r['pages']}) | {r['name']} | {r['cer_degraded']:.2%} | {r['cer']:.2%} | "
                  f"{r['ratio']:.2f} | {r['invented']:.2%} / {r['invented_digits']:.2%} | {stable} | {r['worse']} | "
                  f"{r['gain']:+.2f} dB |")
        else:
            print(f"{span:>8} {r['pages']:3d} pages  {r['name'][:48]:48s} degraded {r['cer_degraded']:6.2%} "
                  f"CER {r['cer']:6.2%} ({r['ratio']:.2f} x) invented {r['invented']:5.2%} "
                  f"({r['invented_count']}) digits {r['invented_digits']:5.2%} worse {r['worse']:2d} "
                  f"gain {r['gain']:+.2f} dB" + (f" invented on both readings {stable}" if stable else ""))


if __name__ == "__main__":
    main()
