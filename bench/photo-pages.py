#!/usr/bin/python3
"""Pages of pictures, fills and text on dark or shaded grounds, made here,
and what finefax -f and Ghostscript's fax device make of them.

  photo-pages.py make DIR
      writes the pages into DIR as a page set bench/legibility.sh reads
      (manifest.tsv, ID.png or ID.jpg, ID.txt: the words drawn on the page), and
      DIR/boxes.tsv, the photographs' boxes on each page
  photo-pages.py make-debian DIR
      the same for photographs and pictures Debian ships (python3-skimage's
      sample images, gnome-backgrounds' wallpapers), each on a page with
      text round it: beside a column, across the page over text, two side
      by side; those not installed are left out
  photo-pages.py measure DIR FINEFAX
      per page and resolution: Group 3 1-D bytes of finefax -f and of
      Ghostscript's tiffg3 device, the share finefax says it halftoned, and
      over each photograph PSNR and SSIM of the fax page against the grey
      page, both blurred with a Gaussian of sigma 1.5 (what an eye or a fax
      reader's scanner sees of a halftone)

The pages are 2541 x 3300 at 300 dpi (1728 x 2156 at fine resolution, so
that the fax page and the grey page that bench/legibility.py draws for the
peers fall on the same pixels). The pictures come from ImageMagick's
built-in images and plasma fractals; the words from the text of Debian
manuals (pdftotext), drawn by ImageMagick in DejaVu fonts. Bytes are
counted as bench/legibility.py counts them (libtiff's 1-D coding, one
strip), Ghostscript given the grey page one sample to a device pixel.
Needs: imagemagick, poppler-utils, ghostscript, libtiff-tools, netpbm,
python3-numpy, libtasn1-doc and shared-mime-info (their manuals' text).
"""
import os
import re
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import legibility  # noqa: E402
from pnm import read_pnm  # noqa: E402

CONVERT = "/usr/bin/convert"
W, H, DPI = 2541, 3300, 300
MANUALS = ["/usr/share/doc/libtasn1-doc/libtasn1.pdf",
           legibility.MIME_MANUAL]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw).stdout


def manual_text(n_words, skip):
    """n_words words of running text from the manuals, from word `skip` on."""
    text = ""
    for pdf in MANUALS:
        if os.path.exists(pdf):
            text += run(["pdftotext", "-f", "2", "-l", "12", pdf, "-"]).decode("utf-8", "replace")
    words = [w for w in re.findall(r"[A-Za-z]{2,}", text)]
    skip %= max(1, len(words) - n_words)  # past the end, from the start again
    return " ".join(words[skip:skip + n_words])


SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
GNOME = "/usr/share/backgrounds/gnome"
# Photographs and pictures of Debian's packages: (file, page layout).
DEBIAN_PICTURES = [
    (SKIMAGE + "/camera.png", "column"), (SKIMAGE + "/astronaut.png", "column"),
    (SKIMAGE + "/coffee.png", "across"), (SKIMAGE + "/chelsea.png", "column"),
    (SKIMAGE + "/moon.png", "across"), (SKIMAGE + "/hubble_deep_field.jpg", "across"),
    (SKIMAGE + "/rocket.jpg", "column"), (SKIMAGE + "/motorcycle_left.png", "across"),
    (SKIMAGE + "/retina.jpg", "column"), (SKIMAGE + "/gravel.png", "column"),
    (GNOME + "/adwaita-d.webp", "across"), (GNOME + "/wood-d.webp", "column"),
    (GNOME + "/licorice-l.webp", "across"),
]


def picture(name, w, h):
    """A photograph-like picture, w x h, as a PNG in memory; `name` is one of
    ImageMagick's built-in pictures or plasmas, or a file."""
    if name.startswith("/"):
        return run([CONVERT, name + "[0]", "-colorspace", "Gray", "-resize", f"{w}x{h}!", "png:-"])
    src = {
        "rose": ["rose:"],
        "wizard": ["wizard:"],
        "plasma1": ["-seed", "3", "-size", "300x240", "plasma:grey60-grey20"],
        "plasma2": ["-seed", "7", "-size", "300x240", "plasma:fractal", "-blur", "0x1"],
        "granite": ["granite:", "-resize", "200%"],
    }[name]
    return run([CONVERT] + src + ["-colorspace", "Gray", "-resize", f"{w}x{h}!", "png:-"])


def text_layer(text, width, point, colour="black", font="DejaVu-Serif", bg="none"):
    return run([CONVERT, "-background", bg, "-fill", colour, "-font", font, "-density", str(DPI),
                "-pointsize", str(point), "-size", f"{width}x", "caption:" + text, "png:-"])


class Page:
    def __init__(self, ground="white"):
        self.layers = []  # (png bytes, x, y)
        self.draw = []    # ImageMagick -draw primitives, drawn first
        self.ground = ground
        self.words = []
        self.boxes = []   # photographs, in page pixels

    def text(self, text, x, y, width, point=10, **kw):
        self.layers.append((text_layer(text, width, point, **kw), x, y))
        self.words.append(text)

    def photo(self, name, x, y, w, h):
        self.layers.append((picture(name, w, h), x, y))
        self.boxes.append((x, y, x + w, y + h))

    def write(self, path, degrade=()):
        cmd = [CONVERT, "-size", f"{W}x{H}", "xc:" + self.ground]
        for d in self.draw:
            cmd += ["-draw", d]
        files = []
        for i, (png, x, y) in enumerate(self.layers):
            f = f"{path}.layer{i}.png"
            with open(f, "wb") as out:
                out.write(png)
            files.append(f)
            cmd += [f, "-geometry", f"+{x}+{y}", "-composite"]
        cmd += list(degrade) + ["-alpha", "off", "-units", "PixelsPerInch", "-density", str(DPI), path]
        run(cmd)
        for f in files:
            os.remove(f)


def make(out):
    os.makedirs(out, exist_ok=True)
    pages = []
    col = (W - 3 * 150) // 2
    skip = 0

    def body(n):
        nonlocal skip
        skip += n
        return manual_text(n, skip - n)

    # Four photographs and their captions.
    p = Page()
    for i, name in enumerate(["rose", "plasma1", "wizard", "plasma2"]):
        x, y = 150 + (i % 2) * (col + 150), 200 + (i // 2) * 1300
        p.photo(name, x, y, col, 1000)
        p.text(body(25), x, y + 1030, col, 9)
    pages.append(("four-photos", "photo", p, ()))
    # A photograph most of the page, a caption under it.
    p = Page()
    p.photo("plasma2", 150, 150, W - 300, 2700)
    p.text(body(30), 150, 2900, W - 300, 10)
    pages.append(("big-photo", "photo", p, ()))
    # An old newspaper: two columns on dark, grainy paper, a photograph.
    p = Page("grey38")
    p.text(body(30).upper(), 150, 120, W - 300, 18, font="DejaVu-Serif-Bold", colour="grey8")
    p.text(body(260), 150, 600, col, 9, colour="grey8")
    p.photo("granite", 150 + col + 150, 600, col, 900)
    p.text(body(140), 150 + col + 150, 1600, col, 9, colour="grey8")
    pages.append(("dark-newspaper", "grey-scan", p,
                  ("-attenuate", "0.6", "+noise", "Gaussian", "-blur", "0x1", "-colorspace", "Gray",
                   "-quality", "30")))
    # A journal page whose lower third is shaded, a table with shaded rows.
    p = Page()
    p.text(body(200), 150, 150, W - 300, 10)
    for r in range(8):
        y = 1300 + r * 90
        if r % 2:
            p.draw.append(f"fill grey82 rectangle 150,{y} {W - 150},{y + 90}")
        cells = body(6).split()
        for c in range(3):
            p.text(" ".join(cells[2 * c:2 * c + 2]), 200 + c * 750, y + 15, 700, 10)
    p.draw.append(f"fill grey70 rectangle 0,{H * 2 // 3} {W},{H}")
    p.text(body(160), 150, H * 2 // 3 + 100, W - 300, 10)
    pages.append(("shaded-journal", "grey-scan", p, ()))
    # A report page: a chart of filled bars and an area, over a shadowed gutter.
    p = Page()
    p.text(body(120), 150, 150, W - 300, 10)
    x0, y0, y1 = 400, 1000, 2000
    shades = ["grey35", "grey60", "grey80"]
    for i in range(9):
        hgt = 250 + (i * 337) % 700
        p.draw.append(f"fill {shades[i % 3]} rectangle {x0 + i * 200},{y1 - hgt} {x0 + i * 200 + 150},{y1}")
    p.draw.append(f"fill grey75 polygon {x0},{y1 + 600} {x0 + 600},{y1 + 250} {x0 + 1200},{y1 + 400} "
                  f"{x0 + 1800},{y1 + 150} {x0 + 1800},{y1 + 600}")
    p.draw.append(f"fill black rectangle {x0 - 8},{y0} {x0},{y1 + 600}")
    p.draw.append(f"fill black rectangle {x0 - 8},{y1} {x0 + 1850},{y1 + 8}")
    p.draw.append(f"fill black rectangle {x0 - 8},{y1 + 600} {x0 + 1850},{y1 + 608}")
    p.text(body(90), 150, y1 + 700, W - 300, 10)
    pages.append(("chart-fills", "grey-scan", p, ()))
    # The same report page photocopied: a gutter shadow over its left third,
    # grain, and a little blur.
    pages.append(("chart-shadow", "grey-scan", p,
                  ("(", "-size", f"{H}x{W // 3}", "gradient:grey45-white", "-rotate", "-90",
                   "-size", f"{W - W // 3}x{H}", "xc:white", "+append", ")",
                   "-compose", "multiply", "-composite", "-attenuate", "0.3", "+noise", "Gaussian",
                   "-blur", "0x0.7", "-colorspace", "Gray")))
    # Headings reversed out of dark bands, text on coloured grounds.
    p = Page()
    grounds = [("navy", "white"), ("#f4e04d", "black"), ("#9fd89f", "black"), ("#c0392b", "white"),
               ("grey25", "white"), ("#f2b8c6", "black")]
    for i, (g, ink) in enumerate(grounds):
        y = 150 + i * 520
        p.draw.append(f"fill {g} rectangle 120,{y} {W - 120},{y + 460}")
        p.text(body(45), 180, y + 40, W - 360, 11, colour=ink, font="DejaVu-Sans")
    pages.append(("colour-grounds", "grey-scan", p, ()))

    write_set(out, pages)


def make_debian(out):
    """Pages of Debian's photographs, each with text round it."""
    os.makedirs(out, exist_ok=True)
    pages = []
    col = (W - 3 * 150) // 2
    skip = 3000
    found = [(f, lay) for f, lay in DEBIAN_PICTURES if os.path.exists(f)]

    def body(n):
        nonlocal skip
        skip += n
        return manual_text(n, skip - n)

    for i, (f, layout) in enumerate(found):
        p = Page()
        p.text(body(60), 150, 150, W - 300, 10)
        if layout == "column":
            # The picture in the left column, text beside and under it.
            p.photo(f, 150, 700, col, col * 4 // 3)
            p.text(body(110), 150 + col + 150, 700, col, 10)
            p.text(body(40), 150, 700 + col * 4 // 3 + 60, col, 9)
        else:
            # Across the page, a caption and text under it.
            p.photo(f, 150, 700, W - 300, 1500)
            p.text(body(200), 150, 2300, W - 300, 10)
        pid = "deb-" + re.sub(r"[^a-z0-9]+", "-", os.path.basename(f).rsplit(".", 1)[0].lower())
        pages.append((pid, "photo", p, ()))
        if i % 3 == 0:
            # The same page copied badly: on grey paper, blurred, grainy,
            # saved as a poor JPEG (upright, so that the picture's box holds).
            pages.append((pid + "-copy", "photo", p,
                          ("-fill", "grey85", "-opaque", "white", "-blur", "0x1", "-attenuate", "0.4",
                           "+noise", "Gaussian", "-colorspace", "Gray", "-quality", "30")))
    write_set(out, pages)


def write_set(out, pages):
    with open(os.path.join(out, "manifest.tsv"), "w") as m, open(os.path.join(out, "boxes.tsv"), "w") as b:
        m.write("id\tkind\tdpi\treference\tsource\tcommit\tpath\tpage\tlicence\tnote\n")
        for pid, kind, page, degrade in pages:
            # A page degraded to JPEG quality is a JPEG file, as a phone or
            # a scanner would write it.
            ext = ".jpg" if "-quality" in degrade else ".png"
            page.write(os.path.join(out, pid + ext), degrade)
            with open(os.path.join(out, pid + ".txt"), "w") as t:
                t.write("\n".join(page.words) + "\n")
            m.write(f"{pid}\t{kind}\t{DPI}\tgt\tbench/photo-pages.py\t-\t-\t-\t-\tmade\n")
            for box in page.boxes:
                b.write(pid + "\t" + "\t".join(map(str, box)) + "\n")


def blur_metrics(shown, truth):
    """PSNR and SSIM of two grey images after a sigma 1.5 blur."""
    g = legibility_metrics()
    a, b = g.gaussian(shown), g.gaussian(truth)
    mse = float(((a - b) ** 2)[8:-8, 8:-8].mean())
    psnr = 10 * np.log10(255 ** 2 / mse) if mse else 99.0
    return psnr, g.ssim(a, b)


def legibility_metrics():
    import importlib.util
    found = importlib.util.spec_from_file_location(
        "grey_metrics", os.path.join(os.path.dirname(os.path.abspath(__file__)), "grey-metrics.py"))
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod


def fax(ff, method, src, pgm, res, base):
    """The fax page of one method: (bilevel array, G3 bytes, finefax's -v)."""
    tif = base + ".tif"
    said = ""
    if method == "finefax":
        done = subprocess.run([ff, "-f", "-v"] + (["-c"] if res == "n" else []) + [src, tif],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said = done.stderr.decode()
    else:
        ps = base + ".ps"
        with open(ps, "wb") as f:
            f.write(legibility.postscript(pgm, res))
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg3",
             "-r204x196" if res == "f" else "-r204x98", "-o", tif, ps])
        os.remove(ps)
    nbytes = legibility.g3_bytes(tif, base + ".g3.tif")
    with open(base + ".pbm", "wb") as f:
        f.write(run(["tifftopnm", base + ".g3.tif"]))
    page = read_pnm(base + ".pbm")
    for f in (tif, base + ".g3.tif", base + ".pbm"):
        os.remove(f)
    m = re.search(r"(\d+) % halftoned", said)
    return page, nbytes, (m.group(1) + " %") if m else "-"


def measure(d, ff):
    scans = os.path.abspath(d)
    work = os.path.join(scans, "work")
    os.makedirs(work, exist_ok=True)
    boxes = {}
    for line in open(os.path.join(scans, "boxes.tsv")):
        pid, *box = line.split("\t")
        boxes.setdefault(pid, []).append(tuple(int(v) for v in box))
    print("page             res  finefax bytes  gs bytes  halftoned  photo  PSNR ff/gs   SSIM ff/gs")
    for page in legibility.manifest(scans):
        if "doc" in page:
            continue  # a Debian manual's page that bench/legibility.py adds to every set
        pid = page["id"]
        for res in ("f", "n"):
            legibility.grey(work, scans, pid, res)
            pgm = os.path.join(work, f"{pid}.{res}.pgm")
            grey = read_pnm(pgm)
            got = {m: fax(ff, m, page["file"], pgm, res, os.path.join(work, f"{pid}.{m}.{res}"))
                   for m in ("finefax", "gs")}
            line = f"{pid:16} {res:3} {got['finefax'][1]:14} {got['gs'][1]:9} {got['finefax'][2]:>10}"
            if not boxes.get(pid):
                print(line)
            lpi = legibility.LPI[res]
            for i, (x0, y0, x1, y1) in enumerate(boxes.get(pid, [])):
                # Page pixels to fax pixels, 8 fax pixels inside the edge.
                fx0, fx1 = round(x0 * 204 / DPI) + 8, round(x1 * 204 / DPI) - 8
                fy0, fy1 = round(y0 * lpi / DPI) + 8, round(y1 * lpi / DPI) - 8
                truth = grey[fy0:fy1, fx0:fx1].astype(np.float64)
                m = {}
                for method, (bits, _, _) in got.items():
                    shown = np.where(bits[fy0:fy1, fx0:fx1], 0.0, 255.0)
                    m[method] = blur_metrics(shown, truth)
                print(f"{line if i == 0 else '':57} {i + 1:5}  {m['finefax'][0]:5.1f}/{m['gs'][0]:4.1f}"
                      f"  {m['finefax'][1]:5.3f}/{m['gs'][1]:5.3f}")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "make-debian":
        make_debian(sys.argv[2])
    elif sys.argv[1] == "measure":
        measure(sys.argv[2], os.path.abspath(sys.argv[3]))
    else:
        raise SystemExit(__doc__)
