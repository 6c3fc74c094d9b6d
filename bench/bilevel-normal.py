#!/usr/bin/python3
"""Small print on 1-bit pages at fine and at normal resolution: what -f
and -f -c make of a page scanned or rendered in black and white.

  bilevel-normal.py FINEFAX [FINEFAX ...]      (JOBS=N pages side by side, 3)

Pages 5, 8, 16 and 24 of libtasn1's manual and 4 and 13 of shared-mime-info's,
each made 1-bit five ways and stored as Group 4 TIFF files with their
resolution:
- m300, m400: poppler's own 1-bit render (pdftoppm -mono) at 300 and
  400 dpi;
- small: the same at 200 dpi tagged 300, the print two thirds of its size
  (about 7 points, a newspaper's);
- t50, bold: a grey render at 300 dpi thresholded at 50 % (as a scanner
  makes it) and at 65 % (heavier strokes, narrower gaps);
- deg: a grey render at 300 dpi blurred (sigma 1.2), with ImageMagick's
  Gaussian noise (-attenuate 0.6), thresholded at 55 %, as a light scan;
- degsmall: a grey render at 230 dpi tagged 300, blurred (sigma 0.9), noise
  0.5, turned 1.5 degrees, thresholded at 50 %.
The words are the page's own text (pdftotext). Per page, resolution and
FINEFAX: the word recall of tesseract on the fax page as
bench/legibility.py reads it (a normal page doubled in height first), and
the Group 3 1-D bytes; then the means per way of making the page.
Needs: poppler-utils, imagemagick, tesseract-ocr, libtiff-tools, netpbm,
libtasn1-doc and shared-mime-info.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from legibility import MIME_MANUAL, g3_bytes, read_page, run  # noqa: E402
from pdf_ocr import recall, words  # noqa: E402

TASN = "/usr/share/doc/libtasn1-doc/libtasn1.pdf"
PAGES = [("t5", TASN, 5), ("t8", TASN, 8), ("t16", TASN, 16), ("t24", TASN, 24), ("m4", MIME_MANUAL, 4),
         ("m13", MIME_MANUAL, 13)]
# way: (render dpi, grey, tagged dpi, ImageMagick steps between the grey
# render and the threshold)
WAYS = {
    "m300": (300, False, 300, []),
    "m400": (400, False, 400, []),
    "small": (200, False, 300, []),
    "t50": (300, True, 300, ["-threshold", "50%"]),
    "bold": (300, True, 300, ["-threshold", "65%"]),
    "deg": (300, True, 300, ["-blur", "0x1.2", "-attenuate", "0.6", "+noise", "Gaussian", "-threshold", "55%"]),
    "degsmall": (230, True, 300, ["-blur", "0x0.9", "-attenuate", "0.5", "+noise", "Gaussian", "-rotate", "1.5",
                                  "-threshold", "50%"]),
}


def make(work, pid, doc, page, way):
    dpi, grey, tag, steps = WAYS[way]
    name = os.path.join(work, f"{pid}-{way}")
    render = run(["pdftoppm", "-gray" if grey else "-mono", "-r", str(dpi), "-f", str(page), "-l", str(page), doc])
    src = name + (".pgm" if grey else ".pbm")
    with open(src, "wb") as f:
        f.write(render)
    run(["convert", src] + steps + ["+repage", "-monochrome", "-density", str(tag), "-units", "PixelsPerInch", "-compress",
                                    "group4", name + ".tif"])
    os.remove(src)
    return name + ".tif"


def measure(work, ff, which, scan, ref, res):
    out = f"{scan}.{which}.{res}.tif"
    done = subprocess.run([ff, "-f"] + (["-c"] if res == "n" else []) + [scan, out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode not in (0, 1) or not os.path.exists(out):
        return 0.0, 0
    nbytes = g3_bytes(out, out + ".g3.tif")
    os.remove(out + ".g3.tif")
    pnm = out + ".pbm"
    with open(pnm, "wb") as f:
        f.write(run(["tifftopnm", out]))
    os.remove(out)
    got = read_page(pnm, res, None, out)
    os.remove(pnm)
    return recall(ref, got), nbytes


def main():
    finefaxes = [os.path.abspath(f) for f in sys.argv[1:]]
    if not finefaxes:
        raise SystemExit(__doc__)
    jobs = int(os.environ.get("JOBS", "3"))
    pages = [(pid, doc, page) for pid, doc, page in PAGES if os.path.exists(doc)]
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        refs = {pid: words(run(["pdftotext", "-f", str(page), "-l", str(page), doc, "-"]).decode("utf-8", "replace"))
                for pid, doc, page in pages}
        made = {(pid, way): pool.submit(make, work, pid, doc, page, way) for pid, doc, page in pages for way in WAYS}
        scans = {key: f.result() for key, f in made.items()}
        runs = {(pid, way, i, res): pool.submit(measure, work, ff, i, scans[(pid, way)], refs[pid], res)
                for (pid, way) in scans for i, ff in enumerate(finefaxes) for res in ("f", "n")}
        results = {key: f.result() for key, f in runs.items()}
    for i, ff in enumerate(finefaxes):
        print(f"[{i + 1}] {ff}")
    cols = [(i, res) for i in range(len(finefaxes)) for res in ("f", "n")]
    print(f"{'page':14}" + "".join(f"{f'[{i + 1}] {res}':>16}" for i, res in cols) + "   (recall %, G3 bytes)")
    for pid, _, _ in pages:
        for way in WAYS:
            print(f"{pid + '-' + way:14}" + "".join(f"{results[(pid, way, i, res)][0]:8.1f}{results[(pid, way, i, res)][1]:8d}"
                                                      for i, res in cols))
    for way in list(WAYS) + ["all"]:
        keys = [(pid, w) for pid, _, _ in pages for w in WAYS if way in (w, "all")]
        means = []
        for i, res in cols:
            rec = sum(results[(pid, w, i, res)][0] for pid, w in keys) / len(keys)
            nbytes = sum(results[(pid, w, i, res)][1] for pid, w in keys) / len(keys)
            means.append(f"{rec:8.1f}{nbytes:8.0f}")
        print(f"{'mean ' + way:14}" + "".join(means))


if __name__ == "__main__":
    main()
