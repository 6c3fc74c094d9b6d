#!/usr/bin/env python3
"""OCR word recall of PDF pages made fax pages, by tesseract, per page, at
fine and normal resolution: Ghostscript's own fax device, the two-step route
(Ghostscript's 300-dpi grey TIFF, then finefax -f) and finefax's PDF source
under each rendering asked for.

Usage: pdf_ocr.py WORK FINEFAX PDF_RENDER VARIANTS PAGE...
  PAGE      ID:PDF:N[:REFERENCE]   page N of PDF; its words from REFERENCE
            (a text file) or, without one, from pdftotext (born-digital)
  VARIANTS  comma-separated names of renderings, from RENDERINGS below;
            "direct" is `finefax -f doc.pdf` itself, once it reads PDF

Environment: JOBS=N pages read side by side (4); RES=f, n or fn (fn) the
resolutions read; MIN_WORDS=N pages of fewer words left out (0);
PEERS=gs,route (both) the other routes beside finefax's.

A page at 98 lines per inch is doubled in height before it is read, as a fax
machine prints it; tesseract is told 204 dpi. Words are runs of two or more
letters, lower-cased; recall is the sum over the reference's words of
min(count in the reference, count read) over the reference's word count.
"""
import collections
import concurrent.futures
import os
import re
import subprocess
import sys

# pdf_render's flags for each rendering tried.
RENDERINGS = {
    "aa": [],
    "noaa": ["-aa", "0", "-textaa", "0"],
    "hint": ["-hint", "1"],
    "aa2x": ["-over", "2", "-fromfine"],
    "fromfine": ["-fromfine"],
    "noaa2x": ["-aa", "0", "-textaa", "0", "-over", "2", "-fromfine"],
    "noaa2xn": ["-aa", "0", "-textaa", "0", "-over", "2"],
    "noaahint": ["-aa", "0", "-textaa", "0", "-hint", "1"],
    "aa2xn": ["-over", "2"],
    "noaahint2x": ["-aa", "0", "-textaa", "0", "-hint", "1", "-over", "2", "-fromfine"],
    "noaahint2xn": ["-aa", "0", "-textaa", "0", "-hint", "1", "-over", "2"],
    "hint2xn": ["-hint", "1", "-over", "2"],
    "noaaff": ["-aa", "0", "-textaa", "0", "-fromfine"],
    "noaahintff": ["-aa", "0", "-textaa", "0", "-hint", "1", "-fromfine"],
    "noaa3x": ["-aa", "0", "-textaa", "0", "-over", "3", "-fromfine"],
    "hintff": ["-aa", "0", "-hint", "1", "-fromfine"],
    "hint98": ["-aa", "0", "-hint", "1"],
}


def words(text):
    return collections.Counter(w.lower() for w in re.findall(r"[A-Za-z]{2,}", text))


def recall(ref, got):
    total = sum(ref.values())
    return 100.0 * sum(min(n, got[w]) for w, n in ref.items()) / total if total else 0.0


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw).stdout


def ocr(tif, normal, base):
    pnm = base + ".pnm"
    with open(pnm, "wb") as f:
        data = run(["tifftopnm", tif])
        if normal:
            data = subprocess.run(["pamscale", "-yscale", "2"], input=data, check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        f.write(data)
    # One thread each: the bench runs pages side by side.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    text = run(["tesseract", pnm, "stdout", "--psm", "3", "--dpi", "204"], env=env).decode("utf-8", "replace")
    os.remove(pnm)
    return words(text)


def make(job):
    work, ff, render, pid, pdf, variant, normal = job
    base = os.path.join(work, f"{pid}-{variant}-{'n' if normal else 'f'}")
    out = base + ".tif"
    c = ["-c"] if normal else []
    if variant == "gs":
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg3",
             "-r204x98" if normal else "-r204x196", "-o", out, pdf])
    elif variant == "route":
        grey = base + "-grey.tif"
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffgray", "-r300", "-o", grey, pdf])
        run([ff, "-f"] + c + [grey, out])
        os.remove(grey)
    elif variant == "direct":
        run([ff] + c + [pdf, out])
    else:
        grey = base + "-grey.tif"
        run([render, pdf, grey] + c + RENDERINGS[variant])
        run([ff, "-f"] + c + [grey, out])
        os.remove(grey)
    got = ocr(out, normal, base)
    os.remove(out)
    return job, got


def main():
    work, ff, render, variants = sys.argv[1:5]
    peers = [p for p in os.environ.get("PEERS", "gs,route").split(",") if p]
    if "gs" not in peers:
        peers.insert(0, "gs")  # the yardstick of every table
    variants = peers + [v for v in variants.split(",") if v]
    resolutions = [r == "n" for r in os.environ.get("RES", "fn") if r in "fn"]
    pages = []
    for arg in sys.argv[5:]:
        parts = arg.split(":")
        pid, pdf, n = parts[0], parts[1], int(parts[2])
        one = os.path.join(work, pid + ".pdf")
        run(["qpdf", pdf, "--pages", pdf, str(n), "--", one])
        if len(parts) > 3:
            ref = words(open(parts[3], encoding="utf-8", errors="replace").read())
        else:
            ref = words(run(["pdftotext", "-layout", one, "-"]).decode("utf-8", "replace"))
        # A title page or a page of a few headings says little of a rendering.
        if sum(ref.values()) >= int(os.environ.get("MIN_WORDS", "0")):
            pages.append((pid, one, ref))
    jobs = [(work, ff, render, pid, one, v, normal)
            for pid, one, _ in pages for v in variants for normal in resolutions]
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "4"))) as pool:
        for job, got in pool.map(make, jobs):
            results[(job[3], job[5], job[6])] = got
    refs = {pid: ref for pid, _, ref in pages}
    for normal in resolutions:
        print(f"\nOCR word recall, % ({'normal, 204x98' if normal else 'fine, 204x196'})")
        print(f"{'page':<12}{'words':>6}" + "".join(f"{v:>12}" for v in variants))
        sums = collections.defaultdict(float)
        for pid, _, ref in pages:
            row = f"{pid:<12}{sum(ref.values()):>6}"
            for v in variants:
                r = recall(ref, results[(pid, v, normal)])
                sums[v] += r
                row += f"{r:12.1f}"
            print(row)
        print(f"{'mean':<18}" + "".join(f"{sums[v] / len(pages):12.1f}" for v in variants))
        worst = {v: min(recall(refs[p], results[(p, v, normal)]) - recall(refs[p], results[(p, 'gs', normal)])
                        for p in refs) for v in variants}
        print(f"{'worst vs gs':<18}" + "".join(f"{worst[v]:12.1f}" for v in variants))
        under = {v: sum(recall(refs[p], results[(p, v, normal)]) < recall(refs[p], results[(p, 'gs', normal)])
                        for p in refs) for v in variants}
        print(f"{'pages under gs':<18}" + "".join(f"{under[v]:12d}" for v in variants))


if __name__ == "__main__":
    main()
