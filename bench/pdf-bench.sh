#!/usr/bin/env bash
# PDF documents straight to fax pages: what finefax's PDF source costs and
# how legible its pages are, beside Ghostscript's own fax device and the
# two-step route the README gave before (Ghostscript's 300-dpi grey TIFF,
# then finefax -f).
#
#   legibility  OCR word recall per page, fine and normal resolution
#               (bench/pdf_ocr.py): Debian's libtasn1 and shared-mime-info
#               manuals, and the scanned PDFs in ../shared/scans when there
#   speed       20 pages of libtasn1's manual: the minimum of 5 runs each
#   memory      peak resident memory of an A4 document, of 100 and of 1000
#               pages (flat: the same), and 5000 pages (the first 1000
#               converted, status 1)
#   hostile     a tiny tiling pattern, a page of a million paths (a
#               million strokes, and one path of a million parts filled), a
#               200-inch page: status, processor time and peak memory,
#               finefax against poppler unlimited at the page's own size
#               (pdftoppm -gray -rx 204 -ry 196, held to 4 GiB and 60 s)
#
# Usage: bench/pdf-bench.sh [section...]   (default: every section)
#   VARIANTS=aa,noaa,...  renderings the legibility section also tries
#                         (names in bench/pdf_ocr.py; "direct" is finefax itself)
#   JOBS=N                pages read by tesseract side by side (default 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(legibility speed memory hostile)

# What building the tool needs, then the peers, the reader and the manuals.
bash "$root/.ci/install-deps" build
need=()
for p in ghostscript tesseract-ocr tesseract-ocr-eng qpdf poppler-utils netpbm libtasn1-doc \
         shared-mime-info time bc python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build-release" -j4 --target finefax >/dev/null
ff=$root/build-release/finefax
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++17 -O2 -I"$root/src" "$root/bench/pdf_render.cc" "$root/build-release/libfinefax_core.a" "$root/build-release/libfinefax_image.a" \
    $(pkg-config --cflags --libs poppler-cpp libtiff-4 libzstd liblzma libjpeg libpng zlib libdeflate) -o "$work/pdf_render"
# poppler is in the tool's module, found beside the program that loads it.
cp "$root/build-release/finefax-pdf.so" "$work/"

tasn=/usr/share/doc/libtasn1-doc/libtasn1.pdf
mime=$(ls /usr/share/doc/shared-mime-info/*.pdf | head -1)
scans=$root/../shared/scans

# Peak resident memory (KB) and processor seconds of a command, the
# largest of it and its children; its status.
measure() {
  local status=0
  /usr/bin/time -f "%M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || status=$?
  # A status other than 0 is said on a line of its own before the figures.
  local kb user sys
  read -r kb user sys < <(tail -1 "$work/time")
  printf '%s %s %.2f\n' "$status" "$kb" "$(echo "$user + $sys" | bc)"
}

# The fastest of 5 runs, in seconds.
fastest() {
  local best=
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    best=$(echo "$t1 - $t0" | bc | awk -v b="$best" '{ print (b == "" || $1 < b) ? $1 : b }')
  done
  printf '%.3f' "$best"
}

for section in "${sections[@]}"; do
  case $section in
    legibility)
      pages=()
      for n in 1 2 3 5 7 10 12 15 20 25 30 33; do pages+=("tasn$n:$tasn:$n"); done
      for n in 2 3 5 6 8 10 13 15 16; do pages+=("mime$n:$mime:$n"); done
      for id in ocr-c02-22 ocr-skew; do
        [ -f "$scans/$id.pdf" ] && pages+=("$id:$scans/$id.pdf:1:$scans/$id.txt")
      done
      mkdir -p "$work/ocr"
      JOBS=${JOBS:-4} python3 "$root/bench/pdf_ocr.py" "$work/ocr" "$ff" "$work/pdf_render" \
        "direct,${VARIANTS:-aa}" "${pages[@]}"
      ;;
    speed)
      qpdf "$tasn" --pages "$tasn" 1-20 -- "$work/t20.pdf"
      direct=$(fastest "$ff" "$work/t20.pdf" "$work/fax.tif")
      route=$(fastest sh -c "gs -q -dSAFER -sDEVICE=tiffgray -r300 -o '$work/doc.tif' '$work/t20.pdf' &&
                             '$ff' -f '$work/doc.tif' '$work/fax.tif'")
      gsfax=$(fastest gs -q -dSAFER -sDEVICE=tiffg3 -r204x196 -o "$work/gs.tif" "$work/t20.pdf")
      direct98=$(fastest "$ff" -c "$work/t20.pdf" "$work/fax.tif")
      echo
      echo "20 pages of libtasn1's manual, fastest of 5 (s):"
      echo "  finefax doc.pdf fax.tif            $direct  ($(echo "scale=2; $direct / $route" | bc) x the route)"
      echo "  finefax -c doc.pdf fax.tif         $direct98"
      echo "  gs tiffgray -r300 + finefax -f     $route"
      echo "  gs tiffg3 -r204x196                $gsfax"
      ;;
    memory)
      gs -q -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage -o "$work/a4.pdf" "$tasn"
      copies() {  # the manual's 36 pages, $1 times over
        local args=()
        for _ in $(seq "$1"); do args+=("$tasn" 1-36); done
        qpdf --empty --pages "${args[@]}" -- "$2"
      }
      copies 3 "$work/p108.pdf"
      copies 28 "$work/p1008.pdf"
      copies 139 "$work/p5004.pdf"
      echo
      echo "peak memory (status, KB, processor s):"
      echo "  A4 manual, 36 pages      $(measure "$ff" "$work/a4.pdf" "$work/fax.tif")"
      echo "  108 pages                $(measure "$ff" "$work/p108.pdf" "$work/fax.tif")"
      echo "  1008 pages               $(measure "$ff" "$work/p1008.pdf" "$work/fax.tif")"
      echo "  5004 pages               $(measure "$ff" "$work/p5004.pdf" "$work/fax.tif")"
      grep -v '^finefax: .*: page' "$work/err" | sed 's/^/    /'
      ;;
    hostile)
      python3 - "$work" <<'EOF'
import sys, zlib
work = sys.argv[1]
def pdf(name, page_extra, content, objects=(), compress=False):
    body = zlib.compress(content) if compress else content
    f = b" /Filter /FlateDecode" if compress else b""
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R " + page_extra + b" /Contents 4 0 R >>",
            b"<< /Length %d%s >>\nstream\n" % (len(body), f) + body + b"\nendstream"] + list(objects)
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
    open(f"{work}/{name}.pdf", "wb").write(out)
    return len(out)
cell = b"0 0 0.035 0.035 re f"
n = pdf("tiling", b"/MediaBox [0 0 612 792] /Resources << /Pattern << /P 5 0 R >> >>",
        b"/Pattern cs /P scn 0 0 612 792 re f",
        [b"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 0.07 0.07] /XStep 0.07 /YStep 0.07 "
         b"/Resources << >> /Length %d >>\nstream\n" % len(cell) + cell + b"\nendstream"])
print(f"tiling pattern: {n} bytes")
paths = b"".join(b"%d %d m %d %d l S\n" % (i % 600, (i * 7) % 790, (i * 13) % 600, (i * 3) % 790)
                 for i in range(1000000))
n = pdf("paths", b"/MediaBox [0 0 612 792]", b"0.1 w\n" + paths, compress=True)
print(f"a million paths: {n} bytes")
shape = b"".join(b"%d %d m %d %d l %d %d l h\n" % (i % 600, (i * 7) % 790, (i * 13) % 600, (i * 3) % 790,
                                                   (i * 5) % 600, (i * 11) % 790) for i in range(1000000))
n = pdf("onepath", b"/MediaBox [0 0 612 792]", shape + b"f\n", compress=True)
print(f"one path of a million parts: {n} bytes")
n = pdf("huge", b"/MediaBox [0 0 14400 14400]", b"0 g 100 100 14200 14200 re S 7000 7000 400 400 re f")
print(f"a 200-inch page: {n} bytes")
EOF
      echo
      echo "hostile pages (status, peak KB, processor s):"
      for f in tiling paths onepath huge; do
        # Held to 4 GiB and 60 s, so that the bench cannot take the machine
        # down with it: a page of one path of a million parts takes poppler
        # past 16 GB.
        echo "  $f: poppler at its own size  $(measure bash -c 'ulimit -v 4194304 -t 60; exec "$@"' poppler \
                                                  pdftoppm -gray -rx 204 -ry 196 "$work/$f.pdf" "$work/out")"
        rm -f "$work"/out*
        echo "  $f: finefax                  $(measure "$ff" "$work/$f.pdf" "$work/fax.tif")"
        sed 's/^/    /' "$work/err"
      done
      ;;
    *) echo "unknown section: $section" >&2; exit 2 ;;
  esac
done
