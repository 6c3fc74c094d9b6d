#!/usr/bin/env python3
"""The levelling on pages it finds hard: fragments of a page cut through
its lines (a clipping, a strip torn off, a scan of part of a sheet) and
pages of two columns, each turned a little, as a crooked sheet is, then
given a grey scan's defects; converted by two finefax binaries under -f at
fine and at normal resolution, read by tesseract, the word recall of both
printed side by side with what each said of the lean.

  bench/level-pages.py BEFORE AFTER [WORK]

BEFORE and AFTER are finefax binaries; WORK (default a fresh temporary
directory) keeps the pages. The sources are Debian manual pages rendered
`pdftoppm -gray -r 300` (libtasn1.pdf pages 7, 9, 15 and 25,
shared-mime-info's pages 4 and 8):
  frag-*   a 1300 x 1000 piece of one page (some 4.3 x 3.3 inches), cut
           after the page is turned, so its lines run off its edges;
  two-*    two pages' bodies side by side, a gutter between, turned whole.
Turned by 0.4, 0.6, 0.9, 1.5, -0.5 and -1.1 degrees (ImageMagick's
-rotate: > 0 falls to the right) on a grey ground darkening down the
sheet, then blurred (sigma 0.9), Gaussian noise (seeded) and JPEG quality
30; "edge" adds a shadow darkening the eighth of the sheet nearest its
right edge (a book's gutter), "grey" has none.

The reference words are tesseract's on the clean piece or page, upright;
scoring is the legibility bench's (bench/pdf_ocr.py): words of two or more
letters, lower-cased, recall; the fax page read at --dpi 204, a 98-lpi page
doubled in height first.

Needs tesseract-ocr (English), poppler-utils, imagemagick, netpbm,
libtiff-tools and the manuals (libtasn1-doc, shared-mime-info).
"""
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from legibility import MIME_MANUAL  # noqa: E402
from pdf_ocr import recall, words  # noqa: E402

TASN1 = "/usr/share/doc/libtasn1-doc/libtasn1.pdf"
SOURCES = {"t7": (TASN1, 7), "t9": (TASN1, 9), "t15": (TASN1, 15), "t25": (TASN1, 25),
           "mi4": (MIME_MANUAL, 4), "mi8": (MIME_MANUAL, 8)}
# A fragment: where it is cut from its (turned) page.
FRAGMENTS = {"t7": "1300x1000+350+700", "t9": "1300x1000+300+1200", "t15": "1200x1100+350+900",
             "t25": "1300x1000+350+1500", "mi4": "1300x1000+300+800", "mi8": "1300x1000+300+1400"}
TWO = [("t7", "t15"), ("t9", "t25"), ("mi4", "mi8")]
ANGLES = ["0.4", "0.6", "0.9", "1.5", "-0.5", "-1.1"]
KINDS = ["grey", "edge"]
ONE_THREAD = dict(os.environ, OMP_THREAD_LIMIT="1")
LEAN = re.compile(r"(levelled, its lines leaning [0-9.]+ degrees \w+ to the right|"
                  r"left as they are \(levelled, its ink would leave the page\)|unevenly|"
                  r"upright strokes left leaning)")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw).stdout


def read(path, dpi):
    return words(run(["tesseract", path, "stdout", "--psm", "3", "--dpi", str(dpi)], env=ONE_THREAD)
                 .decode("utf-8", "replace"))


def prepare(work):
    """The sources rendered, the two-column pages put together, and each
    piece's reference words."""
    for name, (doc, number) in SOURCES.items():
        pgm = os.path.join(work, name + ".pgm")
        if not os.path.exists(pgm):
            with open(pgm, "wb") as f:
                f.write(run(["pdftoppm", "-gray", "-r", "300", "-f", str(number), "-l", str(number), doc]))
    pieces = {}
    for name, crop in FRAGMENTS.items():
        clean = os.path.join(work, f"frag-{name}.png")
        run(["convert", os.path.join(work, name + ".pgm"), "-crop", crop, "+repage", clean])
        pieces[f"frag-{name}"] = (os.path.join(work, name + ".pgm"), crop, read(clean, 300))
    for a, b in TWO:
        page = os.path.join(work, f"two-{a}-{b}.png")
        body = ["-crop", "1150x2500+330+450", "+repage"]
        run(["convert", "(", os.path.join(work, a + ".pgm")] + body + [")", "(", "-size", "120x2500", "xc:white", ")",
             "(", os.path.join(work, b + ".pgm")] + body + [")", "+append", "-bordercolor", "white", "-border", "80",
                                                            page])
        pieces[f"two-{a}-{b}"] = (page, None, read(page, 300))
    return pieces


def degrade(src, crop, angle, kind, out):
    """Turned on a darkening grey ground, cut when a fragment, shadowed at
    the right edge for "edge", then blurred, noisy and JPEG 30."""
    size = run(["identify", "-format", "%w %h", src]).split()
    w, h = int(size[0]), int(size[1])
    turned = out + ".png"
    run(["convert", src, "(", "-size", f"{w}x{h}", "gradient:gray(93%)-gray(80%)", ")", "-compose", "multiply",
         "-composite", "-background", "gray(85%)", "-rotate", angle, "+repage"]
        + (["-crop", crop, "+repage"] if crop else []) + [turned])
    if kind == "edge":
        size = run(["identify", "-format", "%w %h", turned]).split()
        w, h = int(size[0]), int(size[1])
        run(["convert", turned, "(", "-size", f"{h}x{w // 8}", "gradient:gray(45%)-gray(100%)", "-rotate", "90",
             "-background", "white", "-gravity", "east", "-extent", f"{w}x{h}", ")", "-compose", "multiply",
             "-composite", turned])
    run(["convert", "-seed", "7", turned, "-blur", "0x0.9", "-attenuate", "0.5", "+noise", "Gaussian", "-density",
         "300", "-units", "PixelsPerInch", "-quality", "30", out])
    os.remove(turned)


def fax_recall(ff, page, res, ref, base):
    tif = base + ".tif"
    done = subprocess.run([ff, "-f", "-v"] + (["-c"] if res == "n" else []) + [page, tif],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    said = LEAN.findall(done.stderr.decode("utf-8", "replace"))
    if done.returncode not in (0, 1):
        return 0.0, "status %d" % done.returncode
    pnm = run(["tifftopnm", tif])
    if res == "n":
        pnm = run(["pamscale", "-xscale", "1", "-yscale", "2"], input=pnm)
    path = base + ".pnm"
    with open(path, "wb") as f:
        f.write(pnm)
    got = read(path, 204)
    os.remove(path)
    os.remove(tif)
    return recall(ref, got), "; ".join(said) or "-"


def job(args):
    work, before, after, name, src, crop, ref, angle, kind = args
    page = os.path.join(work, f"{name}.{angle}.{kind}.jpg")
    degrade(src, crop, angle, kind, page)
    out = []
    for res in ("f", "n"):
        b, _ = fax_recall(before, page, res, ref, page + ".b" + res)
        a, said = fax_recall(after, page, res, ref, page + ".a" + res)
        out.append((name, angle, kind, res, b, a, said))
    return out


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    before, after = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="level-pages.")
    os.makedirs(work, exist_ok=True)
    pieces = prepare(work)
    jobs = [(work, before, after, name, src, crop, ref, angle, kind)
            for name, (src, crop, ref) in pieces.items() for angle in ANGLES for kind in KINDS]
    with ThreadPoolExecutor(int(os.environ.get("JOBS", "3"))) as pool:
        rows = [r for rs in pool.map(job, jobs) for r in rs]
    print(f"{'page':12s} {'turned':>6s} {'kind':4s} {'res':3s}  recall % before -> after   what AFTER said")
    for name, angle, kind, res, b, a, said in rows:
        print(f"{name:12s} {angle:>6s} {kind:4s} {res:3s}  {b:6.1f} -> {a:6.1f}     {said}")
    print(f"\n{'pages':14s} {'res':3s}  mean before -> after   after worse by over 3 / better by over 3")
    for group in ("frag", "two"):
        for res in ("f", "n"):
            sel = [r for r in rows if r[0].startswith(group) and r[3] == res]
            if not sel:
                continue
            mb = sum(r[4] for r in sel) / len(sel)
            ma = sum(r[5] for r in sel) / len(sel)
            worse = sum(1 for r in sel if r[5] < r[4] - 3)
            better = sum(1 for r in sel if r[5] > r[4] + 3)
            print(f"{group + ' (' + str(len(sel)) + ')':14s} {res:3s}  {mb:6.1f} -> {ma:6.1f}     {worse} / {better}")


if __name__ == "__main__":
    main()
