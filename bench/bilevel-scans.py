#!/usr/bin/python3
"""Black-and-white scans made here that -f must not misjudge, and what each
finefax given makes of them.

  bilevel-scans.py FINEFAX [FINEFAX ...]

Two kinds of page, each a page of a Debian manual rendered by poppler
(`pdftoppm -gray`) and made 1-bit by a 50 % threshold, as a scanner would:
- a photo dithered into the scan: a 6.5 x 3.8 in picture in place of the
  text below the page's middle, made 1-bit by an ImageMagick dither (an 8 x
  8 ordered one, -monochrome's, Floyd-Steinberg's, or a clustered screen of
  4 or 6 pixels), at 300 and at 600 dpi. The pictures are ImageMagick's own
  (a plasma fractal, a radial gradient, the wizard), scaled up.
  Per page: the share of the picture's pixels that are black in the scan
  and on the fax page, and the tone error, the mean difference in points
  between the two over cells of 1/46 inch (the dither's dots and the fax
  page's screen averaged out);
- the same 300-dpi text page tagged 300, 1200 and 72 dpi (its true size
  given, a stamp's, a poster's).
Per page and FINEFAX: the Group 3 bytes (libtiff's 1-D coding, one strip,
as bench/legibility.py counts them) and the word recall of tesseract 5 on
the fax page (told --dpi 204) against its reading of the grey render at
its true resolution, the photo's area white in both.
Needs: imagemagick, poppler-utils, tesseract-ocr, libtiff-tools, netpbm,
libtasn1-doc and shared-mime-info (their manuals).
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from legibility import MIME_MANUAL, g3_bytes, read_page, run  # noqa: E402
from pdf_ocr import recall, words  # noqa: E402

MANUALS = {"tasn": "/usr/share/doc/libtasn1-doc/libtasn1.pdf",
           "smi": MIME_MANUAL}
# name, manual, page, dpi, picture, dither (ImageMagick's -ordered-dither
# map, or mono for -monochrome, fs for Floyd-Steinberg)
DITHERED = [
    ("d300-o8", "tasn", 5, 300, "wizard", "o8x8"),
    ("d300-mono", "smi", 3, 300, "plasma", "mono"),
    ("d300-fs", "tasn", 7, 300, "gradient", "fs"),
    ("d300-h4", "smi", 4, 300, "plasma", "h4x4a"),
    ("d600-fs", "tasn", 5, 600, "wizard", "fs"),
    ("d600-h6", "smi", 3, 600, "gradient", "h6x6a"),
    ("d600-o8", "tasn", 7, 600, "plasma", "o8x8"),
]
TAGGED = [("t300", 300), ("t1200", 1200), ("t72", 72)]
CELLS_PER_INCH = 46  # 13 cells across 0.28 in: a few screen periods each


def render(work, manual, page, dpi):
    base = os.path.join(work, f"{manual}-{page}-{dpi}")
    if not os.path.exists(base + ".pgm"):
        run(["pdftoppm", "-gray", "-r", str(dpi), "-f", str(page), "-l", str(page), "-singlefile",
             MANUALS[manual], base])
    return base + ".pgm"


def size(path):
    w, h = run(["identify", "-format", "%w %h", path]).split()
    return int(w), int(h)


def picture(kind, w, h, out):
    if kind == "plasma":
        src = ["-size", f"{w // 4}x{h // 4}", "-seed", "7", "plasma:grey50-grey50", "-blur", "0x2"]
    elif kind == "gradient":
        src = ["-size", f"{w}x{h}", "radial-gradient:white-black"]
    else:
        src = ["wizard:"]
    run(["convert"] + src + ["-colorspace", "Gray", "-resize", f"{w}x{h}!", out])


def make_dithered(work, name, manual, page, dpi, kind, dither):
    text = render(work, manual, page, dpi)
    w, h = size(text)
    box = (dpi, h * 55 // 100, dpi * 13 // 2, dpi * 38 // 10)  # x, y, width, height
    x, y, pw, ph = box
    grey = os.path.join(work, name + ".grey.pgm")
    picture(kind, pw, ph, grey)
    dots = os.path.join(work, name + ".dots.pbm")
    how = (["-monochrome"] if dither == "mono" else
           ["-dither", "FloydSteinberg", "-colors", "2", "-monochrome"] if dither == "fs" else
           ["-ordered-dither", dither, "-monochrome"])
    run(["convert", grey] + how + [dots])
    blank = ["-fill", "white", "-draw", f"rectangle {x},{y} {x + pw - 1},{y + ph - 1}"]
    scan = os.path.join(work, name + ".tif")
    run(["convert", text, "-threshold", "50%"] + blank + [dots, "-geometry", f"+{x}+{y}", "-composite",
         "-monochrome", "-density", str(dpi), "-units", "PixelsPerInch", "-compress", "group4", scan])
    # What is left to read: the text, the photo's area white.
    ref = os.path.join(work, name + ".ref.pgm")
    run(["convert", text] + blank + [ref])
    return scan, ref, dpi, box, (w, h)


def make_tagged(work, name, tag):
    text = render(work, "tasn", 5, 300)
    scan = os.path.join(work, name + ".tif")
    run(["convert", text, "-threshold", "50%", "-monochrome", "-density", str(tag), "-units",
         "PixelsPerInch", "-compress", "group4", scan])
    return scan, text, 300, None, size(text)


def cells(path, crop, across, down):
    x, y, w, h = crop
    data = run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-scale", f"{across}x{down}!",
                "-depth", "8", "gray:-"])
    return list(data)


def measure(work, ff, which, name, scan, ref, dpi, box, page_size, compress):
    out = os.path.join(work, f"{name}.{which}.tif")
    done = subprocess.run([ff, "-f", "-v"] + (["-c"] if compress else []) + [scan, out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    said = done.stderr.decode("utf-8", "replace")
    if done.returncode != 0:
        return {"said": said}
    m = re.search(r"(?:scaled to|kept at) (\d+)x(\d+)", said)
    sw, sh = int(m.group(1)), int(m.group(2))
    left = (1728 - sw) // 2 if sw < 1728 else 0
    result = {"said": said, "bytes": g3_bytes(out, out + ".g3.tif")}
    os.remove(out + ".g3.tif")
    if box is not None:
        x, y, pw, ph = box
        w, h = page_size
        across, down = pw * CELLS_PER_INCH // dpi, ph * CELLS_PER_INCH // dpi
        src = cells(scan, box, across, down)
        fax = cells(out, (left + round(x * sw / w), round(y * sh / h), round(pw * sw / w), round(ph * sh / h)),
                    across, down)
        result["src"] = 100 - sum(src) / len(src) / 2.55
        result["fax"] = 100 - sum(fax) / len(fax) / 2.55
        result["tone"] = sum(abs(a - b) for a, b in zip(src, fax)) / len(src) / 2.55
    pnm = out + ".pbm"
    with open(pnm, "wb") as f:
        f.write(run(["tifftopnm", out]))
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    want = words(run(["tesseract", ref, "stdout", "--psm", "3", "--dpi", str(dpi)], env=env).decode())
    got = read_page(pnm, "n" if compress else "f", None, out)
    result["recall"] = recall(want, got)
    os.remove(pnm)
    os.remove(out)
    return result


def main():
    finefaxes = [os.path.abspath(f) for f in sys.argv[1:]]
    if not finefaxes:
        raise SystemExit(__doc__)
    with tempfile.TemporaryDirectory() as work:
        pages = [(n, *make_dithered(work, n, *rest)) for n, *rest in DITHERED]
        pages += [(n, *make_tagged(work, n, tag)) for n, tag in TAGGED]
        for i, ff in enumerate(finefaxes):
            print(f"[{i + 1}] {ff}")
        print(f"{'page':10} {'res':3} {'FINEFAX':7} {'black scan':>10} {'black fax':>9} {'tone err':>8} "
              f"{'G3 bytes':>8} {'recall':>6}")
        for name, scan, ref, dpi, box, page_size in pages:
            for compress in (False, True):
                for i, ff in enumerate(finefaxes):
                    r = measure(work, ff, i, name, scan, ref, dpi, box, page_size, compress)
                    if "bytes" not in r:
                        print(f"{name:10} {'n' if compress else 'f':3} [{i + 1}]     not written: {r['said']}")
                        continue
                    tone = (f"{r['src']:10.1f} {r['fax']:9.1f} {r['tone']:8.1f}" if "tone" in r
                            else f"{'':10} {'':9} {'':8}")
                    print(f"{name:10} {'n' if compress else 'f':3} [{i + 1}]     {tone} {r['bytes']:8d} "
                          f"{r['recall']:6.1f}")


if __name__ == "__main__":
    main()
