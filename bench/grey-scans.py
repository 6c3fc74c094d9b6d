#!/usr/bin/python3
"""Makes a clean 300-dpi grey render of a page look like a scan, for
bench/grey-bench.sh:  grey-scans.py KIND IN.pgm OUT.pgm [PHOTO.pgm]

Ink is taken as how dark the clean render is (0 paper .. 1 full ink) and is
laid on the new paper: pixel = paper - ink * (paper - inkShade).
  clean      as rendered
  recycled   grey recycled paper: 200 with grain and fibres, ink at 30
  shadow     a gutter shadow over the right 1.2 inches, falling to 45 %
  yellow     yellow paper (250, 235, 140) with blue ink (30, 40, 160), as
             luminance with the weights 299/587/114
  jpeg40     the clean page through JPEG at quality 40 (GraphicsMagick)
  dark       dark paper at 135, ink at 25
  faint      faint ink at 150 on paper at 240
  photo      PHOTO.pgm pasted 2 inches wide into the page's lower half
"""
import subprocess
import sys

import numpy as np

from pnm import read_pnm


def write_pgm(path, img):
    img = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (img.shape[1], img.shape[0]))
        f.write(img.tobytes())


def blur_noise(rng, shape, sigma_px):
    """Grain with some spatial extent: white noise averaged over a box."""
    n = rng.standard_normal(shape)
    k = max(1, int(sigma_px))
    c = np.cumsum(np.cumsum(np.pad(n, ((1, 0), (1, 0))), 0), 1)
    box = (c[k:, k:] - c[:-k, k:] - c[k:, :-k] + c[:-k, :-k]) / k
    out = np.zeros(shape)
    out[:box.shape[0], :box.shape[1]] = box
    return out


def lay(ink, paper, shade):
    return paper - ink * (paper - shade)


def main():
    kind, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    g = read_pnm(src).astype(np.float64)
    ink = 1.0 - g / 255.0
    h, w = g.shape
    rng = np.random.default_rng(20)
    if kind == "clean":
        out = g
    elif kind == "recycled":
        paper = 200 + 4 * rng.standard_normal(g.shape) + 6 * blur_noise(rng, g.shape, 6)
        out = lay(ink, paper, 30)
    elif kind == "shadow":
        x = np.arange(w, dtype=np.float64)
        t = np.clip((x - (w - 360)) / 360.0, 0, 1)  # 1.2 inches at 300 dpi
        shade = 1 - 0.55 * t ** 2
        out = g * shade[None, :]
    elif kind == "yellow":
        paper = 0.299 * 250 + 0.587 * 235 + 0.114 * 140
        shade = 0.299 * 30 + 0.587 * 40 + 0.114 * 160
        out = lay(ink, paper, shade)
    elif kind == "jpeg40":
        write_pgm(dst, g)
        subprocess.run(["gm", "convert", dst, "-quality", "40", dst + ".jpg"], check=True)
        subprocess.run(["gm", "convert", dst + ".jpg", dst], check=True)
        return
    elif kind == "dark":
        out = lay(ink, 135.0, 25.0)
    elif kind == "faint":
        out = lay(ink, 240.0, 150.0)
    elif kind == "photo":
        photo = read_pnm(sys.argv[4]).astype(np.float64)
        out = g.copy()
        y0, x0 = h // 2, (w - photo.shape[1]) // 2
        ph = min(photo.shape[0], h - y0)
        out[y0:y0 + ph, x0:x0 + photo.shape[1]] = photo[:ph]
        print(x0, y0, x0 + photo.shape[1], y0 + ph)  # the photo's box, for the caller
    else:
        raise SystemExit(f"unknown kind {kind}")
    write_pgm(dst, out)


main()
