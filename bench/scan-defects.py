#!/usr/bin/env python3
"""What a scan's defects cost, and what finefax's cleanup of them gives back:
pages made here from the Debian manuals (pdftoppm -gray -r 300), given the
defects of scans and photos with ImageMagick, each converted by two finefax
binaries under -f at fine and at normal resolution, read by tesseract, and
the word recall and Group 3 1-D bytes of both printed side by side.

  bench/scan-defects.py BEFORE AFTER [WORK]

BEFORE and AFTER are finefax binaries (e.g. a build of main before a change
and one after); WORK (default a fresh temporary directory) keeps the pages.
The reference words are tesseract's on the clean 300-dpi render, the most
the page itself gives; scoring is the legibility bench's (bench/pdf_ocr.py:
words of two or more letters, lower-cased, recall), the fax page read at
--dpi 204, a 98-lpi page doubled in height first.

The defects:
  upright              the render as it is
  rot1, rot2, rot4     turned 1, -2 and 4 degrees on white (a sheet laid
                       crooked on the glass)
  framed               a scanner's black border: 90 x 70 pixels at the top
                       left, 40 at the right
  specks               400 dark specks of 2 to 4 pixels (dust, show-through)
  rot2-framed-specks   all three
  photo                turned 3 degrees on a dark grey ground 180 x 220
                       pixels wide, blurred (sigma 1.2), Gaussian noise,
                       JPEG quality 30: a phone photo of the sheet

Needs tesseract-ocr (English), poppler-utils, imagemagick, netpbm,
libtiff-tools and the manuals (libtasn1-doc, shared-mime-info).
"""
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from legibility import MIME_MANUAL  # noqa: E402
from pdf_ocr import recall, words  # noqa: E402

PAGES = [("tasn1-3", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 3),
         ("tasn1-9", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 9),
         ("mime-3", MIME_MANUAL, 3)]
WHITE = ["-background", "white"]
FRAME = ["-background", "black", "-gravity", "northwest", "-splice", "90x70",
         "-gravity", "southeast", "-splice", "40x0"]
VARIANTS = {
    "upright": [],
    "rot1": WHITE + ["-rotate", "1"],
    "rot2": WHITE + ["-rotate", "-2"],
    "rot4": WHITE + ["-rotate", "4"],
    "framed": FRAME,
    "specks": [],
    "rot2-framed-specks": WHITE + ["-rotate", "-2"] + FRAME,
    "photo": WHITE + ["-rotate", "3", "-bordercolor", "gray25", "-border", "180x220", "-blur", "0x1.2",
                      "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "30"],
}
SPECKLED = {"specks": 1, "rot2-framed-specks": 2}
ONE_THREAD = dict(os.environ, OMP_THREAD_LIMIT="1")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw).stdout


def speckle(src, dst, seed):
    """400 dark square specks of 2 to 4 pixels at seeded places."""
    data = open(src, "rb").read()
    magic, size, maxval, body = data.split(b"\n", 3)
    w, h = map(int, size.split())
    body = bytearray(body)
    rnd = random.Random(seed)
    for _ in range(400):
        x, y, s = rnd.randrange(w - 4), rnd.randrange(h - 4), rnd.choice([2, 3, 3, 4])
        for dy in range(s):
            body[(y + dy) * w + x:(y + dy) * w + x + s] = bytes([20]) * s
    open(dst, "wb").write(b"\n".join([magic, size, maxval]) + b"\n" + bytes(body))


def make(work, pid, pdf, n):
    base = os.path.join(work, pid)
    run(["pdftoppm", "-gray", "-r", "300", "-f", str(n), "-l", str(n), "-singlefile", pdf, base])
    ref = words(run(["tesseract", base + ".pgm", "stdout", "--psm", "3", "--dpi", "300"],
                    env=ONE_THREAD).decode("utf-8", "replace"))
    files = {}
    for v, args in VARIANTS.items():
        src = base + ".pgm"
        if v in SPECKLED:
            src = f"{base}.{v}.pgm"
            speckle(base + ".pgm", src, SPECKLED[v])
        f = f"{base}.{v}.{'jpg' if v == 'photo' else 'png'}"
        run(["convert", src] + args + ["-units", "PixelsPerInch", "-density", "300", f])
        files[v] = f
    return ref, files


def score(ff, f, res, ref, tag):
    tif = f"{f}.{tag}.{res}.tif"
    done = subprocess.run([ff, "-f", "-v"] + (["-c"] if res == "n" else []) + [f, tif],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode not in (0, 1):
        return 0.0, 0, "finefax status %d" % done.returncode
    g3 = tif + ".g3"
    run(["tiffcp", "-c", "g3:1d", "-r", "1000000", tif, g3])
    nbytes = os.path.getsize(g3)
    pnm = run(["tifftopnm", tif])
    if res == "n":
        pnm = run(["pamscale", "-xscale", "1", "-yscale", "2"], input=pnm)
    path = tif + ".pnm"
    open(path, "wb").write(pnm)
    got = words(run(["tesseract", path, "stdout", "--psm", "3", "--dpi", "204"],
                    env=ONE_THREAD).decode("utf-8", "replace"))
    for p in (path, g3, tif):
        os.remove(p)
    said = done.stderr.decode("utf-8", "replace").splitlines()[0].split("-> ")[-1].split(" (G3")[0]
    return recall(ref, got), nbytes, said


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    before, after = sys.argv[1], sys.argv[2]
    work = sys.argv[3] if len(sys.argv) == 4 else tempfile.mkdtemp(prefix="scan-defects-")
    os.makedirs(work, exist_ok=True)
    jobs = int(os.environ.get("JOBS", "3"))
    with ThreadPoolExecutor(jobs) as ex:
        made = list(ex.map(lambda p: make(work, *p), PAGES))
        rows = []
        for (pid, _, _), (ref, files) in zip(PAGES, made):
            for v, f in files.items():
                for res in "fn":
                    rows.append((pid, v, res, ex.submit(score, before, f, res, ref, "before"),
                                 ex.submit(score, after, f, res, ref, "after")))
        print(f"{'page':8} {'defect':19} res  recall % before -> after   G3 bytes before -> after   after: what -f did")
        sums = {}
        for pid, v, res, a, b in rows:
            (ra, ba, _), (rb, bb, said) = a.result(), b.result()
            print(f"{pid:8} {v:19} {res}    {ra:6.1f} -> {rb:6.1f}        {ba:7d} -> {bb:7d}   {said}")
            s = sums.setdefault((v, res), [0.0, 0.0, 0, 0, 0])
            s[0] += ra
            s[1] += rb
            s[2] += ba
            s[3] += bb
            s[4] += 1
        print(f"\n{'mean of the pages':28} recall % before -> after   G3 bytes before -> after")
        for (v, res), (ra, rb, ba, bb, n) in sums.items():
            print(f"{v:19} {res}        {ra / n:6.1f} -> {rb / n:6.1f}        {ba // n:7d} -> {bb // n:7d}")


if __name__ == "__main__":
    main()
