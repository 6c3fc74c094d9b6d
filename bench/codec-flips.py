#!/usr/bin/python3
"""How much damage in a grey page's compressed data goes unseen.

For each codec, a 100-dpi Letter grey page (text lines, a photo patch), or
the same page thresholded to bilevel, is stored by tiffcp, converted once as it is (the reference), then damaged N
times, one fault a file, and converted again with -f:
  flip       one bit of the strip (or tile) data flipped
  overwrite  16 bytes in the middle of a strip (or tile) overwritten with noise
  cut        one strip's (or tile's) byte count halved
A fault is silent when the tool says nothing (status 0) and the fax page
differs from the reference's. For the faults reported as damaged rows, the
rows reported (of the stored page, 1100) are set against the stored rows that
differ from the undamaged page's as libtiff decodes them (tifftopnm; rows it
cannot decode count as differing).

Usage: bench/codec-flips.py FINEFAX WORKDIR [N [SEED [CASE,CASE...]]]
Needs libtiff-tools (tiffcp) and netpbm (pamtotiff, tifftopnm).
"""
import os
import random
import re
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

W, H = 850, 1100


def page_pgm():
    """White paper, 40 lines of dark strokes, a photo patch of gradient and noise."""
    rng = random.Random(7)
    rows = []
    for y in range(H):
        row = bytearray(b"\xf5" * W)
        line = (y - 60) % 24
        if 60 <= y < 1020 and line < 10 and not (500 <= y < 800):
            x = 70
            while x < 780:
                word = rng.randrange(20, 70)
                for i in range(x, min(x + word, 780)):
                    if (i * 7 + y * 3) % 11 < 6:
                        row[i] = 30 + (i + y) % 40
                x += word + rng.randrange(8, 16)
        if 500 <= y < 800:
            for x in range(120, 730):
                row[x] = max(0, min(255, (x - 120) * 200 // 610 + (y - 500) // 6 + rng.randrange(-20, 21)))
        rows.append(bytes(row))
    return b"P5\n%d %d\n255\n" % (W, H) + b"".join(rows)


CASES = [  # name, page (grey, or bilevel: the grey page thresholded), tiffcp arguments
    ("deflate-strips", "grey", ["-c", "zip", "-r", "16"]),
    ("deflate-strips-predictor", "grey", ["-c", "zip:2", "-r", "16"]),
    ("deflate-tiles", "grey", ["-c", "zip", "-t", "-w", "128", "-l", "128"]),
    ("jpeg", "grey", ["-c", "jpeg:90", "-r", "16"]),
    ("zstd", "grey", ["-c", "zstd", "-r", "16"]),
    ("lzma", "grey", ["-c", "lzma", "-r", "16"]),
    ("lzw", "grey", ["-c", "lzw", "-r", "16"]),
    ("packbits", "grey", ["-c", "packbits", "-r", "16"]),
    ("bilevel-g3", "bilevel", ["-c", "g3", "-r", "64"]),
    ("bilevel-g4", "bilevel", ["-c", "g4", "-r", "64"]),
    ("bilevel-deflate", "bilevel", ["-c", "zip", "-r", "64"]),
    ("bilevel-zstd", "bilevel", ["-c", "zstd", "-r", "64"]),
    ("bilevel-lzma", "bilevel", ["-c", "lzma", "-r", "64"]),
]


def ifd_entries(data):
    """{tag: (type, count, value position)} of the first directory (classic TIFF)."""
    end = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(end + "I", data[4:8])
    (n,) = struct.unpack(end + "H", data[ifd:ifd + 2])
    sizes = {3: 2, 4: 4}
    out = {}
    for i in range(n):
        at = ifd + 2 + 12 * i
        tag, typ, count = struct.unpack(end + "HHI", data[at:at + 8])
        size = sizes.get(typ, 1) * count
        pos = at + 8 if size <= 4 else struct.unpack(end + "I", data[at + 8:at + 12])[0]
        out[tag] = (typ, count, pos)
    return end, out


def striles(data):
    """[(offset, bytes, position of the byte count, its type)] of the first page's strips or tiles."""
    end, e = ifd_entries(data)
    offsets_tag, counts_tag = (324, 325) if 324 in e else (273, 279)
    def values(tag):
        typ, count, pos = e[tag]
        fmt, size = ("H", 2) if typ == 3 else ("I", 4)
        return [struct.unpack(end + fmt, data[pos + size * i:pos + size * (i + 1)])[0] for i in range(count)], pos, typ
    offs, _, _ = values(offsets_tag)
    counts, cpos, ctyp = values(counts_tag)
    size = 2 if ctyp == 3 else 4
    return end, [(o, c, cpos + size * i, ctyp) for i, (o, c) in enumerate(zip(offs, counts))]


def damage(data, kind, rng):
    data = bytearray(data)
    end, s = striles(data)
    total = sum(c for _, c, _, _ in s)
    pick = rng.randrange(total)
    for off, count, cpos, ctyp in s:
        if pick < count:
            break
        pick -= count
    if kind == "flip":
        data[off + pick] ^= 1 << rng.randrange(8)
    elif kind == "overwrite":
        at = off + count // 4 + rng.randrange(max(1, count // 2))
        for i in range(16):
            if at + i < off + count:
                data[at + i] = rng.randrange(256)
    else:  # cut
        fmt = "H" if ctyp == 3 else "I"
        data[cpos:cpos + struct.calcsize(fmt)] = struct.pack(end + fmt, count // 2)
    return bytes(data)


def pnm_rows(path):
    """The rows of page 1 as libtiff decodes them (P4 or P5); fewer when it stops."""
    pnm = subprocess.run(["tifftopnm", path], capture_output=True).stdout
    m = re.match(rb"P([45])\s+(\d+)\s+(\d+)\s+(?:255\s)?", pnm)
    if not m:
        return []
    w, h = int(m.group(2)), int(m.group(3))
    stride = (w + 7) // 8 if m.group(1) == b"4" else w
    body = pnm[m.end():]
    return [body[i * stride:(i + 1) * stride] for i in range(min(h, len(body) // stride))]


def rows_differing(a, b):
    return sum(1 for x, y in zip(a, b) if x != y) + abs(len(a) - len(b))


def run(finefax, src, dst):
    p = subprocess.run([finefax, "-f", src, dst], capture_output=True, text=True)
    m = re.search(r"(\d+) of \d+ rows damaged", p.stderr)
    return p.returncode, int(m.group(1)) if m else 0, p.stderr


def main():
    finefax, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    os.makedirs(work, exist_ok=True)
    os.chdir(work)
    with open("page.pgm", "wb") as f:
        f.write(page_pgm())
    subprocess.run("pamtotiff -xresolution 100 -yresolution 100 page.pgm > grey.tif", shell=True, check=True)
    subprocess.run("pamthreshold -simple -threshold 0.5 page.pgm | pamtotiff -xresolution 100 -yresolution 100 "
                   "> bilevel.tif", shell=True, check=True)
    print("| case | fault | faults | silent | status 1 | status 2 | rows reported damaged | stored rows differing |")
    print("|---|---|---|---|---|---|---|---|")
    only = sys.argv[5].split(",") if len(sys.argv) > 5 else None
    for name, page, args in CASES:
        if only and name not in only:
            continue
        src = name + ".tif"
        subprocess.run(["tiffcp"] + args + [page + ".tif", src], check=True)
        status, _, err = run(finefax, src, name + "-ref.out.tif")
        if status != 0:
            sys.exit(f"{name}: the undamaged page gives status {status}: {err}")
        reference = pnm_rows(name + "-ref.out.tif")
        stored = pnm_rows(src)
        original = open(src, "rb").read()
        for kind in ("flip", "overwrite", "cut"):
            rng = random.Random(f"{seed}-{name}-{kind}")
            mutants = [damage(original, kind, rng) for _ in range(n)]

            def one(i):
                path = f"{name}-{kind}-{i}.tif"
                out = path + ".out.tif"
                with open(path, "wb") as f:
                    f.write(mutants[i])
                status, reported, _ = run(finefax, path, out)
                rows = pnm_rows(out) if status != 2 and os.path.exists(out) else None
                differ = None if rows is None else rows_differing(rows, reference)
                stored_differ = rows_differing(pnm_rows(path), stored)
                for p in (path, out):
                    if os.path.exists(p):
                        os.remove(p)
                return status, reported, differ, stored_differ

            with ThreadPoolExecutor(4) as pool:
                results = list(pool.map(one, range(n)))
            silent = sum(1 for s, _, d, _ in results if s == 0 and d)
            reported = sum(r for s, r, _, _ in results if s == 1 and r)
            differing = sum(d for s, r, _, d in results if s == 1 and r)
            print(f"| {name} | {kind} | {n} | {silent} | {sum(1 for s, _, _, _ in results if s == 1)} | "
                  f"{sum(1 for s, _, _, _ in results if s == 2)} | {reported} | {differing} |", flush=True)


if __name__ == "__main__":
    main()
