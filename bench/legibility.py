#!/usr/bin/env python3
"""The legibility bench's steps, run by bench/legibility.sh (which runs the
steps of many pages side by side with xargs):

  legibility.py jobs SCANS                   the grey pages, then the fax pages
                                             to make and read, one a line
  legibility.py grey WORK SCANS ID RES       the page in grey at fax size
  legibility.py page WORK SCANS FF ID METHOD RES
                                             one fax page made, coded Group 3
                                             1-D and read: WORK/res/ID.METHOD.RES
  legibility.py report WORK SCANS            the tables

RES is f (204 x 196) or n (204 x 98). A page's true resolution is the
manifest's `dpi`; finefax is given the file as it is (its own tags), the
peers the page drawn at its true size on the fax width by netpbm:
`pamscale` (pixel mixing, an area average) by 204 / dpi across and 196 or
98 / dpi down, to 1728 across at most (a wider page scaled down to fit, as
-f does), then centred on 1728 white columns. A PDF page is rendered at
fax size by poppler (`pdftoppm -gray`, anti-aliased) for those peers;
Ghostscript's device takes the PDF itself.

Beside the scans, unless SCANS's manifest has born-digital pages (kind
"pdf", one page a PDF, ID.txt its own text; bench/more-pages.sh makes such
a folder), pages of the Debian manuals installed under
/usr/share/doc (DOCS below), kind "pdf": their words are the PDF's own
text (pdftotext), finefax and Ghostscript's device are given the page as a
PDF of its own (qpdf), the other peers Ghostscript's render of it in grey
at 300 dpi, brought to fax size as a scan is, and the original is that
render read by tesseract.

Scoring is the one in SCANS/README.md: tesseract 5, English, --psm 3,
told --dpi 204; a 98-lpi page doubled in height first; a turned page read
turned back. Words and recall as in bench/pdf_ocr.py (shared from there).
Bytes are each page coded by libtiff (`tiffcp -c g3:1d`, one strip),
finefax's and Ghostscript's pages too, so that all are counted alike.
"""
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_ocr import recall, words  # noqa: E402

FAX_WIDTH = 1728
LPI = {"f": 196, "n": 98}
# The methods, in the order the tables show them.
METHODS = ["finefax", "finefax-t", "gs", "sauvola", "otsu", "netpbm", "im", "gm", "thresh50"]
PEERS = METHODS[2:]
LABELS = {
    "original": "original", "finefax": "finefax -f", "finefax-t": "finefax -f -t", "gs": "gs tiffg3",
    "sauvola": "Sauvola",
    "otsu": "bg-norm Otsu", "netpbm": "pamthreshold", "im": "IM -monochrome",
    "gm": "GM -monochrome", "thresh50": "50 % thresh",
}
KINDS = ["bw-scan", "scanned-pdf", "grey-scan", "photo", "receipt", "pdf"]
# Born-digital pages: (id, document, page). The documents come with Debian's
# shared-mime-info and libtasn1-doc; a page of a document not installed is
# left out.
# shared-mime-info's manual under whatever name the package gives it.
MIME_MANUAL = (sorted(glob.glob("/usr/share/doc/shared-mime-info/*.pdf")) or ["/nonexistent.pdf"])[0]
DOCS = [
    ("mime-p3", MIME_MANUAL, 3),
    ("mime-p6", MIME_MANUAL, 6),
    ("mime-p10", MIME_MANUAL, 10),
    ("tasn1-p5", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 5),
    ("tasn1-p12", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 12),
    ("tasn1-p20", "/usr/share/doc/libtasn1-doc/libtasn1.pdf", 20),
]
DOC_DPI = 300
BITS_PER_SECOND = 14400
# netpbm's dual threshold: a local threshold over about a quarter inch at
# fine resolution where the neighbourhood has contrast, the global one
# elsewhere (pamthreshold's own default contrast).
NETPBM = {"f": "-dual=51x49", "n": "-dual=51x25"}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw).stdout


def manifest(scans, work=None):
    """The pages: those of SCANS's manifest, then the manuals' (whose files
    are made in WORK by their grey step)."""
    rows = open(os.path.join(scans, "manifest.tsv"), encoding="utf-8").read().splitlines()
    head = rows[0].split("\t")
    pages = []
    for line in rows[1:]:
        if not line.strip():
            continue
        row = dict(zip(head, line.split("\t")))
        pid = row["id"]
        files = [f for f in os.listdir(scans)
                 if f.startswith(pid + ".") and not f.endswith((".txt", ".tsv", ".md"))]
        if len(files) != 1:
            raise SystemExit(f"legibility.py: {pid}: {len(files)} page files in {scans}")
        row["file"] = os.path.join(scans, files[0])
        row["dpi"] = float(row["dpi"])
        pages.append(row)
    # The manuals stand for the born-digital pages of a SCANS that has none
    # of its own (a manifest of kind "pdf" pages brings them itself).
    own_pdfs = any(p["kind"] == "pdf" for p in pages)
    for pid, doc, number in DOCS:
        if os.path.exists(doc) and not own_pdfs:
            pages.append({"id": pid, "kind": "pdf", "doc": doc, "number": number, "dpi": float(DOC_DPI),
                          "file": os.path.join(work or "", pid + ".pdf")})
    return pages


def page_of(scans, pid, work=None):
    for p in manifest(scans, work):
        if p["id"] == pid:
            return p
    raise SystemExit(f"legibility.py: {pid}: not in the manifest")


def is_pdf(page):
    return page["file"].endswith(".pdf")


def pnm_size(data):
    fields = re.match(rb"P[1-7]\s+(?:#.*\s+)*(\d+)\s+(\d+)", data)
    return int(fields.group(1)), int(fields.group(2))


def write_atomically(path, data):
    """Both resolutions' grey steps, run side by side, make a manual page's
    files: each writes its own copy and renames it into place."""
    tmp = f"{path}.{os.getpid()}"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def prepare_doc(work, page):
    """A manual page as a PDF of its own, its words, and its 300-dpi grey
    render by Ghostscript."""
    pid, doc, number = page["id"], page["doc"], str(page["number"])
    tmp = os.path.join(work, f"{pid}.{os.getpid()}.pdf")
    run(["qpdf", "--empty", "--pages", doc, number, "--", tmp])
    os.replace(tmp, page["file"])
    write_atomically(os.path.join(work, pid + ".txt"),
                     run(["pdftotext", "-f", number, "-l", number, doc, "-"]))
    write_atomically(os.path.join(work, pid + ".orig.pgm"),
                     run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                          f"-r{DOC_DPI}", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                          "-o", "-", page["file"]]))


def grey(work, scans, pid, res):
    """The page in 8-bit grey, at its true size on the fax width."""
    page = page_of(scans, pid, work)
    lpi = LPI[res]
    if "doc" in page:
        prepare_doc(work, page)
        data = open(os.path.join(work, pid + ".orig.pgm"), "rb").read()
        w, h = pnm_size(data)
        across = 204.0 / page["dpi"]
        data = run(["pamscale", "-xsize", str(max(1, round(w * across))),
                    "-ysize", str(max(1, round(h * across * lpi / 204.0)))], input=data)
    elif is_pdf(page):
        data = run(["pdftoppm", "-gray", "-f", "1", "-l", "1", "-rx", "204", "-ry", str(lpi),
                    page["file"]])
    else:
        # [0]: the first page or frame; grey by ImageMagick's own weights.
        data = run(["/usr/bin/convert", page["file"] + "[0]", "-colorspace", "Gray", "-depth", "8",
                    "pgm:-"])
        w, h = pnm_size(data)
        across = 204.0 / page["dpi"]
        if w * across > FAX_WIDTH:
            across = FAX_WIDTH / w
        down = across * lpi / 204.0
        data = run(["pamscale", "-xsize", str(max(1, round(w * across))),
                    "-ysize", str(max(1, round(h * down)))], input=data)
    w, h = pnm_size(data)
    if w > FAX_WIDTH:
        data = run(["pamscale", "-xsize", str(FAX_WIDTH), "-ysize",
                    str(max(1, round(h * FAX_WIDTH / w)))], input=data)
        w, h = pnm_size(data)
    if w < FAX_WIDTH:
        left = (FAX_WIDTH - w) // 2
        data = run(["pnmpad", "-white", "-left", str(left), "-right", str(FAX_WIDTH - w - left)],
                   input=data)
    with open(os.path.join(work, f"{pid}.{res}.pgm"), "wb") as f:
        f.write(data)


def postscript(pgm, res):
    """A PostScript page holding the grey page, one sample to a device pixel
    at 204 x LPI: Ghostscript's fax device then halftones it unscaled."""
    data = open(pgm, "rb").read()
    w, h = pnm_size(data)
    body = data[len(data) - w * h:]
    pw, ph = w * 72.0 / 204, h * 72.0 / LPI[res]
    head = (f"%!PS\n<< /PageSize [{pw:.4f} {ph:.4f}] >> setpagedevice\n"
            f"{pw:.4f} {ph:.4f} scale\n"
            f"{w} {h} 8 [{w} 0 0 -{h} 0 {h}] currentfile /ASCIIHexDecode filter image\n")
    return head.encode() + body.hex().encode() + b">\nshowpage\n"


def g3_bytes(tif, out):
    """The page coded Group 3 1-D by libtiff in one strip: its data bytes."""
    run(["tiffcp", "-c", "g3:1d", "-r", "1000000", tif, out])
    dump = run(["tiffdump", out]).decode()
    m = re.search(r"StripByteCounts \(279\) \w+ \(\d+\) 1<(\d+)>", dump)
    if not m:
        raise SystemExit(f"legibility.py: {out}: no single strip")
    return int(m.group(1))


def read_page(pnm, res, turned, base):
    """tesseract's words on a bilevel page, read as its reader holds it."""
    data = open(pnm, "rb").read()
    if res == "n":
        data = run(["pamscale", "-xscale", "1", "-yscale", "2"], input=data)
    if turned:
        data = run(["pamflip", turned], input=data)
    path = base + ".read.pnm"
    with open(path, "wb") as f:
        f.write(data)
    # One thread each: the bench reads pages side by side.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    text = run(["tesseract", path, "stdout", "--psm", "3", "--dpi", "204"], env=env)
    os.remove(path)
    return words(text.decode("utf-8", "replace"))


def read_original(work, page):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    dpi = page["dpi"]
    src = page["file"]
    if "doc" in page:
        src = os.path.join(work, page["id"] + ".orig.pgm")
    elif is_pdf(page):
        dpi = 300
        src = os.path.join(work, page["id"] + ".orig.pgm")
        with open(src, "wb") as f:
            f.write(run(["pdftoppm", "-gray", "-f", "1", "-l", "1", "-r", "300", page["file"]]))
    text = run(["tesseract", src, "stdout", "--psm", "3", "--dpi", str(round(dpi))], env=env)
    return words(text.decode("utf-8", "replace"))


def fax_page(work, scans, ff, pid, method, res):
    page = page_of(scans, pid, work)
    base = os.path.join(work, f"{pid}.{method}.{res}")
    words_file = os.path.join(work if "doc" in page else scans, pid + ".txt")
    ref = words(open(words_file, encoding="utf-8", errors="replace").read())
    if method == "original":
        got = read_original(work, page)
        nbytes = 0
    else:
        pgm = os.path.join(work, f"{pid}.{res}.pgm")
        tif = base + ".tif"
        turned = None
        if method in ("finefax", "finefax-t"):
            # -t: text and line art throughout, to tell what the text/photo
            # decision costs.
            cmd = ([ff, "-f", "-v"] + (["-t"] if method == "finefax-t" else [])
                   + (["-c"] if res == "n" else []) + [page["file"], tif])
            done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if done.returncode not in (0, 1) or not os.path.exists(tif):
                # A page finefax does not write reads nothing and costs
                # nothing: counted so, not left out of the means.
                sys.stderr.write(f"legibility.py: {pid}: finefax status {done.returncode}: "
                                 + done.stderr.decode("utf-8", "replace"))
                os.makedirs(os.path.join(work, "res"), exist_ok=True)
                with open(os.path.join(work, "res", f"{pid}.{method}.{res}"), "w") as f:
                    f.write("0.000 0\n")
                return
            # Turned left (top to the left edge) is read turned clockwise.
            turned = ("-cw" if b"turned left" in done.stderr else
                      "-ccw" if b"turned right" in done.stderr else None)
        elif method == "gs":
            src = page["file"]
            if not is_pdf(page):
                src = base + ".ps"
                with open(src, "wb") as f:
                    f.write(postscript(pgm, res))
            run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dFirstPage=1", "-dLastPage=1",
                 "-sDEVICE=tiffg3", "-r204x196" if res == "f" else "-r204x98", "-o", tif, src])
        else:
            pbm = base + ".pbm"
            if method == "thresh50":
                run(["sh", "-c", 'pamthreshold -simple -threshold 0.5 "$1" | pamtopnm > "$2"',
                     "sh", pgm, pbm])
            elif method == "netpbm":
                run(["sh", "-c", 'pamthreshold "$1" "$2" | pamtopnm > "$3"',
                     "sh", NETPBM[res], pgm, pbm])
            elif method == "im":
                run(["/usr/bin/convert", pgm, "-monochrome", "pbm:" + pbm])
            elif method == "gm":
                run(["gm", "convert", pgm, "-monochrome", "pbm:" + pbm])
            elif method in ("sauvola", "otsu"):
                run([os.path.join(work, "lept_binarize"), method, pgm, pbm])
            else:
                raise SystemExit(f"legibility.py: unknown method {method}")
            with open(tif, "wb") as f:
                f.write(run(["pnmtotiff", "-none", pbm]))
            os.remove(pbm)
        nbytes = g3_bytes(tif, base + ".g3.tif")
        os.remove(tif)
        pnm = base + ".pbm"
        with open(pnm, "wb") as f:
            f.write(run(["tifftopnm", base + ".g3.tif"]))
        os.remove(base + ".g3.tif")
        got = read_page(pnm, res, turned, base)
        os.remove(pnm)
    os.makedirs(os.path.join(work, "res"), exist_ok=True)
    with open(os.path.join(work, "res", f"{pid}.{method}.{res}"), "w") as f:
        f.write(f"{recall(ref, got):.3f} {nbytes}\n")


def jobs(scans):
    pages = manifest(scans)
    for p in pages:
        for res in LPI:
            print("grey", p["id"], res)
    for p in pages:
        print("page", p["id"], "original", "-")
        for m in METHODS:
            for res in LPI:
                print("page", p["id"], m, res)


def report(work, scans):
    pages = manifest(scans)
    res = {}
    missing = []
    for p in pages:
        for m, r in [("original", "-")] + [(m, r) for m in METHODS for r in LPI]:
            path = os.path.join(work, "res", f"{p['id']}.{m}.{r}")
            if os.path.exists(path):
                rec, nbytes = open(path).read().split()
                res[(p["id"], m, r)] = (float(rec), int(nbytes))
            else:
                missing.append(f"{p['id']} {m} {r}")
    if missing:
        print("not measured (a step failed): " + ", ".join(missing))

    def get(pid, m, r):
        return res.get((pid, m, r))

    def mean(values):
        values = [v for v in values if v is not None]
        return sum(values) / len(values) if values else float("nan")

    cols = ["original"] + METHODS
    for r, name in (("f", "fine, 204 x 196"), ("n", "normal, 204 x 98")):
        print(f"\nWord recall, % ({name}; original: the page itself at its true resolution)")
        print(f"{'page':<15}{'kind':<12}" + "".join(f"{LABELS[m]:>15}" for m in cols))
        for p in pages:
            row = f"{p['id']:<15}{p['kind']:<12}"
            for m in cols:
                v = get(p["id"], m, "-" if m == "original" else r)
                row += f"{v[0]:15.1f}" if v else f"{'-':>15}"
            print(row)
        for kind in KINDS + ["mean"]:
            ids = [p["id"] for p in pages if kind == "mean" or p["kind"] == kind]
            if not ids:
                continue
            row = f"{kind + ' (' + str(len(ids)) + ')':<27}"
            for m in cols:
                v = mean([(get(i, m, "-" if m == "original" else r) or (None,))[0] for i in ids])
                row += f"{v:15.1f}"
            print(row)
        print(f"\nGroup 3 1-D bytes, and seconds at {BITS_PER_SECOND:,} bit/s ({name})")
        print(f"{'page':<27}" + "".join(f"{LABELS[m]:>15}" for m in METHODS))
        for p in pages:
            row = f"{p['id']:<27}"
            for m in METHODS:
                v = get(p["id"], m, r)
                row += f"{v[1]:15d}" if v else f"{'-':>15}"
            print(row)
        for kind in KINDS + ["mean"]:
            ids = [p["id"] for p in pages if kind == "mean" or p["kind"] == kind]
            row_b = f"{kind + ' bytes':<27}"
            row_s = f"{kind + ' s':<27}"
            for m in METHODS:
                b = mean([(get(i, m, r) or (None, None))[1] for i in ids])
                row_b += f"{b:15.0f}"
                row_s += f"{b * 8 / BITS_PER_SECOND:15.1f}"
            print(row_b)
            print(row_s)

    # Against the targets: the mean at least 90; every kind at least its best
    # peer's; no page under 60 % of its original; at normal resolution every
    # scan at least fine minus 5 points.
    print("\nfinefax against the targets")
    for r in LPI:
        m = mean([(get(p["id"], "finefax", r) or (None,))[0] for p in pages])
        print(f"  mean at {'fine' if r == 'f' else 'normal'}: {m:.1f} % "
              f"({'met' if m >= 90 else 'below 90'})")
        for kind in KINDS:
            ids = [p["id"] for p in pages if p["kind"] == kind]
            ours = mean([(get(i, "finefax", r) or (None,))[0] for i in ids])
            best = max(PEERS, key=lambda x: mean([(get(i, x, r) or (None,))[0] for i in ids]))
            theirs = mean([(get(i, best, r) or (None,))[0] for i in ids])
            if ours < theirs:
                print(f"  {kind} at {'fine' if r == 'f' else 'normal'}: {ours:.1f} against "
                      f"{LABELS[best]} {theirs:.1f}")
        for p in pages:
            o, v = get(p["id"], "original", "-"), get(p["id"], "finefax", r)
            if o and v and v[0] < 0.6 * o[0]:
                print(f"  {p['id']} at {'fine' if r == 'f' else 'normal'}: {v[0]:.1f}, "
                      f"under 60 % of the original's {o[0]:.1f}")
    for p in pages:
        fine, normal = get(p["id"], "finefax", "f"), get(p["id"], "finefax", "n")
        if fine and normal and normal[0] < fine[0] - 5:
            print(f"  {p['id']} at normal: {normal[0]:.1f}, more than 5 points under fine "
                  f"({fine[0]:.1f})")
        gs = get(p["id"], "gs", "n")
        if is_pdf(p) and normal and gs and normal[0] < gs[0]:
            print(f"  {p['id']} at normal: {normal[0]:.1f}, under Ghostscript's device ({gs[0]:.1f})")
    # Bytes a page against the peer that reads best, at each resolution.
    for r in LPI:
        best = max(PEERS, key=lambda x: mean([(get(p["id"], x, r) or (None,))[0] for p in pages]))
        ours = mean([(get(p["id"], "finefax", r) or (None, None))[1] for p in pages])
        theirs = mean([(get(p["id"], best, r) or (None, None))[1] for p in pages])
        print(f"  bytes a page at {'fine' if r == 'f' else 'normal'}: {ours:.0f} against {theirs:.0f} "
              f"of {LABELS[best]}, the best-reading peer ({'met' if ours <= theirs else 'more'})")


def main():
    step = sys.argv[1] if len(sys.argv) > 1 else ""
    if step == "jobs" and len(sys.argv) == 3:
        jobs(sys.argv[2])
    elif step == "grey" and len(sys.argv) == 6:
        grey(*sys.argv[2:6])
    elif step == "page" and len(sys.argv) == 8:
        fax_page(*sys.argv[2:8])
    elif step == "report" and len(sys.argv) == 4:
        report(*sys.argv[2:4])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
