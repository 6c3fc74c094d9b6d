#!/usr/bin/python3
"""The rule finefax -f scales bilevel pages by, computed independently.

"Black where black covers half the pixel": each output pixel's black area is
the exact area of the source's black pixels inside it (both axes at once, in
integers, so nothing is rounded), and the pixel is black when that is half
its area or more. The scaled pages finefax wrote are compared with it page
by page: IoU (black in both / black in either), the black area against the
rule's, and the pixels each side has that the other lacks.

Usage: fit-fidelity.py INPUT.tif OUTPUT.tif VERBOSE.txt
  VERBOSE.txt holds what `finefax -f -v INPUT.tif OUTPUT.tif` said: the
  size each page was scaled to and where it stands on the fax row.
Prints one line per page: page, IoU, black / rule's black, missing, extra.
"""
import re
import subprocess
import sys

import numpy as np


def pbm_pages(tiff):
    """Every page of a bilevel TIFF as a uint8 array, 1 = black."""
    data = subprocess.run(["tifftopnm", "-quiet", tiff], check=True, capture_output=True).stdout
    pages, pos = [], 0
    header = re.compile(rb"P4\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s")
    while pos < len(data):
        m = header.match(data, pos)
        if not m:
            break
        w, h = int(m.group(1)), int(m.group(2))
        stride = (w + 7) // 8
        start = m.end()
        raw = np.frombuffer(data, np.uint8, stride * h, start).reshape(h, stride)
        pages.append(np.unpackbits(raw, axis=1)[:, :w])
        pos = start + stride * h
    return pages


def area_along(values, n_out, axis):
    """Sums `values` (source pixels along `axis`, each 1 long) over n_out
    equal cells covering the same length. A cell is n_in units long and a
    source pixel n_out units: the result is each cell's sum in units, exact."""
    values = np.moveaxis(values.astype(np.int64), axis, 0)
    n_in = values.shape[0]
    cum = np.concatenate([np.zeros((1,) + values.shape[1:], np.int64), np.cumsum(values, axis=0)])
    padded = np.concatenate([values, np.zeros((1,) + values.shape[1:], np.int64)])
    edge = np.arange(n_out + 1, dtype=np.int64) * n_in
    whole, part = edge // n_out, edge % n_out
    # n_out times the integral of `values` up to each cell edge.
    integral = n_out * cum[whole] + part.reshape((-1,) + (1,) * (values.ndim - 1)) * padded[whole]
    return np.moveaxis(np.diff(integral, axis=0), 0, axis)


def half_rule(page, out_w, out_h):
    """The page scaled to out_w x out_h: black where black covers half or more."""
    in_h, in_w = page.shape
    across = area_along(page, out_w, 1)      # per source row and output column: 0..in_w
    area = area_along(across, out_h, 0)      # per output pixel: 0..in_w * in_h
    return 2 * area >= in_w * in_h


def main():
    ins, outs = pbm_pages(sys.argv[1]), pbm_pages(sys.argv[2])
    geometry = []
    for line in open(sys.argv[3]):
        m = re.search(r"-> .*?(?:scaled to|kept at) (\d+)x(\d+)", line)
        if m:
            geometry.append((int(m.group(1)), int(m.group(2))))
    if not (len(ins) == len(outs) == len(geometry)):
        sys.exit(f"pages: {len(ins)} in, {len(outs)} out, {len(geometry)} described")
    for n, (page, out, (w, h)) in enumerate(zip(ins, outs, geometry), 1):
        rule = half_rule(page, w, h)
        # Centred on the fax row, or its margins trimmed, as the tool places it.
        fax = out.shape[1]
        left = (fax - w) // 2 if w <= fax else -((w - fax) // 2)
        shown = rule[:, max(0, -left):max(0, -left) + min(w, fax)]
        got = out[:, max(0, left):max(0, left) + shown.shape[1]].astype(bool)
        if got.shape != shown.shape:
            sys.exit(f"page {n}: output {out.shape}, expected {shown.shape}")
        both, either = np.count_nonzero(got & shown), np.count_nonzero(got | shown)
        print(f"{n} {both / max(either, 1):.4f} {np.count_nonzero(got) / max(np.count_nonzero(shown), 1):.4f} "
              f"{np.count_nonzero(shown & ~got)} {np.count_nonzero(got & ~shown)}")


if __name__ == "__main__":
    main()
