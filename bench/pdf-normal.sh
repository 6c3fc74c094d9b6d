#!/usr/bin/env bash
# Born-digital PDF pages at normal resolution (finefax -c doc.pdf) beside
# Ghostscript's fax device at 204x98, page by page, by OCR word recall
# (bench/pdf_ocr.py: tesseract, the page doubled in height, against the
# page's own words from pdftotext). Every page of Debian's libtasn1 and
# shared-mime-info manuals, and pages of man pages set by groff (Times, a
# different face and size from the manuals' own) and a licence's text at 8
# points in Times and Courier, made PDF by Ghostscript.
# Pages of fewer than 30 words (titles, blank backs) are left out.
#
# Usage: bench/pdf-normal.sh [FINEFAX]
#   VARIANTS=a,b,...  renderings also tried through the PDF source alone
#                     (names in bench/pdf_ocr.py)
#   RES=n|fn          normal only (default) or fine as well
#   JOBS=N            pages read side by side (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/.ci/install-deps" test >/dev/null

if [ $# -gt 0 ]; then
  ff=$(realpath "$1")
  core=$(dirname "$ff")/libfinefax_core.a
else
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$root/build-release" -j4 --target finefax >/dev/null
  ff=$root/build-release/finefax
  core=$root/build-release/libfinefax_core.a
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The PDF source alone, for the renderings asked for: built from the
# libraries beside the tool (any binary will do without VARIANTS).
if [ -n "${VARIANTS:-}" ]; then
  c++ -std=c++17 -O2 -I"$root/src" "$root/bench/pdf_render.cc" "$core" "${core%/*}/libfinefax_image.a" \
      $(pkg-config --cflags --libs poppler-cpp libtiff-4 libzstd liblzma libjpeg libpng zlib libdeflate) -o "$work/pdf_render"
  # poppler is in the tool's module, found beside the program that loads it.
  cp "${core%/*}/finefax-pdf.so" "$work/"
fi

pages=()
add() {  # ID-prefix document: every page
  local n count
  count=$(pdfinfo "$2" | awk '/^Pages:/ { print $2 }')
  for n in $(seq "$count"); do pages+=("$1$n:$2:$n"); done
}
add tasn /usr/share/doc/libtasn1-doc/libtasn1.pdf
add mime "$(ls /usr/share/doc/shared-mime-info/*.pdf | head -1)"
for m in find tar; do
  zcat "/usr/share/man/man1/$m.1.gz" | groff -man -Tps 2>/dev/null | ps2pdf - "$work/$m-all.pdf"
  qpdf "$work/$m-all.pdf" --pages "$work/$m-all.pdf" 1-4 -- "$work/$m.pdf"
  add "$m" "$work/$m.pdf"
done
# Small print: a licence's text set in Times and in Courier at 8 points.
for face in T C; do
  { printf '.po 1i\n.ll 6.5i\n.ps 8\n.vs 10p\n.fam %s\n.ft R\n' "$face"
    head -c 18000 /usr/share/common-licenses/GPL-3 | sed 's/^[.'"'"']/\\\&&/'; } |
    groff -Tps 2>/dev/null | ps2pdf - "$work/small$face-all.pdf"
  qpdf "$work/small$face-all.pdf" --pages "$work/small$face-all.pdf" 1-2 -- "$work/small$face.pdf"
  add "small$face" "$work/small$face.pdf"
done
mkdir -p "$work/ocr"
RES=${RES:-n} PEERS=gs MIN_WORDS=30 JOBS=${JOBS:-3} \
  python3 "$root/bench/pdf_ocr.py" "$work/ocr" "$ff" "$work/pdf_render" "direct,${VARIANTS:-}" "${pages[@]}"
