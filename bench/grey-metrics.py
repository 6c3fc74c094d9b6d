#!/usr/bin/python3
"""Quality of one bilevel fax page against Ghostscript's own fax render of
the same PDF page, for bench/grey-bench.sh.

  grey-metrics.py text OUT.pbm REF.pbm [X0 Y0 X1 Y1]
      ink F-measure (pixel for pixel), ink against the reference's, share of
      the paper turned black (pixels more than 2 from any reference ink),
      connected components against the reference's, leaving out the box
      when given. One line of numbers.
  grey-metrics.py photo OUT.pbm GREY.pgm X0 Y0 X1 Y1
      PSNR and SSIM of the bilevel page against the grey page, both blurred
      with a Gaussian of sigma 1.5 (what an eye or a fax reader's scanner
      sees of a halftone), over the box [X0, X1) x [Y0, Y1).
Only numpy: the Gaussian, the dilation and the component count are here.
"""
import sys

import numpy as np

from pnm import read_pnm


def dilate(mask, r):
    out = mask.copy()
    for dy in range(-r, r + 1):
        for dx in range(-r, r + 1):
            out |= np.roll(np.roll(mask, dy, 0), dx, 1)
    return out


def components(mask):
    """8-connected components, by runs joined with a union-find."""
    parent = []

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    prev = []  # runs of the row above: (start, end, label)
    for row in mask:
        padded = np.concatenate(([0], row.view(np.int8), [0]))
        edges = np.flatnonzero(np.diff(padded))
        runs = []
        j = 0
        for s, e in zip(edges[0::2], edges[1::2]):
            label = None
            while j < len(prev) and prev[j][1] < s:  # ends before this run's start - 1
                j += 1
            k = j
            while k < len(prev) and prev[k][0] <= e:  # starts by this run's end + 1
                other = find(prev[k][2])
                if label is None:
                    label = other
                elif other != label:
                    parent[other] = label
                k += 1
            if label is None:
                label = len(parent)
                parent.append(label)
            runs.append((s, e, label))
        prev = runs
    return sum(1 for i in range(len(parent)) if find(i) == i)


def gaussian(img, sigma=1.5):
    r = int(3 * sigma + 0.5)
    k = np.exp(-0.5 * (np.arange(-r, r + 1) / sigma) ** 2)
    k /= k.sum()
    img = img.astype(np.float64)
    pad = np.pad(img, r, mode="edge")
    across = sum(k[i] * pad[:, i:i + img.shape[1]] for i in range(2 * r + 1))
    return sum(k[i] * across[i:i + img.shape[0], :] for i in range(2 * r + 1))


def ssim(a, b):
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    ma, mb = gaussian(a), gaussian(b)
    va = gaussian(a * a) - ma * ma
    vb = gaussian(b * b) - mb * mb
    cov = gaussian(a * b) - ma * mb
    s = ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2))
    return float(s[8:-8, 8:-8].mean())


def main():
    if sys.argv[1] == "text":
        out, ref = read_pnm(sys.argv[2]), read_pnm(sys.argv[3])
        h, w = min(out.shape[0], ref.shape[0]), min(out.shape[1], ref.shape[1])
        out, ref = out[:h, :w].copy(), ref[:h, :w].copy()
        if len(sys.argv) > 4:  # a box left out (a photo the reference does not have)
            x0, y0, x1, y1 = map(int, sys.argv[4:8])
            out[y0:y1, x0:x1] = False
            ref[y0:y1, x0:x1] = False
        both = np.count_nonzero(out & ref)
        n_out, n_ref = np.count_nonzero(out), np.count_nonzero(ref)
        p = both / n_out if n_out else 0.0
        r = both / n_ref if n_ref else 0.0
        f = 2 * p * r / (p + r) if p + r else 0.0
        paper = ~dilate(ref, 2)
        paper_black = np.count_nonzero(out & paper) / max(1, np.count_nonzero(paper))
        cc = components(out) / max(1, components(ref))
        print(f"{f:.3f} {n_out / max(1, n_ref):.2f} {100 * paper_black:.3f} {cc:.2f}")
    else:
        out, grey = read_pnm(sys.argv[2]), read_pnm(sys.argv[3])
        x0, y0, x1, y1 = map(int, sys.argv[4:8])
        shown = np.where(out, 0.0, 255.0)[y0:y1, x0:x1]
        truth = grey[y0:y1, x0:x1].astype(np.float64)
        a, b = gaussian(shown), gaussian(truth)
        mse = float(((a - b) ** 2)[8:-8, 8:-8].mean())
        psnr = 10 * np.log10(255 ** 2 / mse) if mse else 99.0
        print(f"{psnr:.1f} {ssim(a, b):.3f}")


if __name__ == "__main__":
    main()
