#!/usr/bin/env bash
# Legibility on real pages: how much of each page tesseract still reads once
# it is a fax page, finefax -f against the peers at fax size, at fine and at
# normal resolution, and what each page costs on the line.
#
# The pages are those of ../shared/scans (scans of books, magazines,
# newspapers and tables, scanned PDFs, grey scans, phone photos, receipts),
# read where they are and never copied in; their manifest.tsv gives each
# page's kind and true resolution, ID.txt its words. Methods (details in
# bench/legibility.py):
#   original        tesseract on the page itself, at its true resolution
#   finefax -f      the page file given straight to finefax -f (-f -c at normal)
#   finefax -f -t   the same, as text and line art throughout
#   gs tiffg3       Ghostscript's fax device, -r204x196 / -r204x98: a PDF
#                   itself; an image as its grey page at fax size wrapped in
#                   PostScript, one sample a device pixel
#   Sauvola         Leptonica's Sauvola threshold (bench/lept_binarize.c)
#   bg-norm Otsu    Leptonica's Otsu on the background-normalised page
#   pamthreshold    netpbm's dual threshold (pamthreshold -dual, ~1/4 inch)
#   IM, GM          ImageMagick's and GraphicsMagick's -monochrome
#   50 % thresh     pamthreshold -simple -threshold 0.5
# every peer but Ghostscript's device given the page in grey at its true
# size on the fax width (netpbm's pamscale, an area average).
# Beside them, kind "pdf", pages of the Debian manuals under /usr/share/doc
# (shared-mime-info's, libtasn1's): scored on the PDF's own words, finefax
# and Ghostscript's device given the page as a PDF, the other peers and the
# original Ghostscript's 300-dpi grey render of it.
#
# Usage: bench/legibility.sh [FINEFAX [SCANS]]
#   FINEFAX  the binary (default: build-release/finefax, built here)
#   SCANS    the pages (default: ../shared/scans beside the repository;
#            bench/more-pages.sh DIR lays out a further set from Debian's
#            packages, with born-digital pages of its own in place of the
#            manuals)
#   JOBS=N   steps run side by side (default 6)
#   KEEP=DIR keep the per-page results in DIR (default: a temporary one)
# Needs (bench only, no test uses them):
#   apt-get install tesseract-ocr tesseract-ocr-eng imagemagick graphicsmagick \
#     netpbm ghostscript poppler-utils libtiff-tools libleptonica-dev pkg-config \
#     qpdf shared-mime-info libtasn1-doc
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ff=${1:-}
scans=${2:-$root/../shared/scans}
[ -f "$scans/manifest.tsv" ] || { echo "legibility.sh: no manifest.tsv in $scans" >&2; exit 2; }
if [ -z "$ff" ]; then
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$root/build-release" -j4 --target finefax >/dev/null
  ff=$root/build-release/finefax
fi
ff=$(cd "$(dirname "$ff")" && pwd)/$(basename "$ff")
scans=$(cd "$scans" && pwd)
if [ -n "${KEEP:-}" ]; then
  mkdir -p "$KEEP"; work=$(cd "$KEEP" && pwd)
else
  work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fi
read -ra lept < <(pkg-config --cflags --libs lept)
cc -O2 "$root/bench/lept_binarize.c" "${lept[@]}" -o "$work/lept_binarize"

py=$root/bench/legibility.py
jobs=$(python3 "$py" jobs "$scans")
# The grey pages first: every peer of a page reads the same one.
grep '^grey ' <<<"$jobs" | cut -d' ' -f2- |
  xargs -P "${JOBS:-6}" -L 1 python3 "$py" grey "$work" "$scans"
# A step that fails says so and leaves its cell empty; the others go on.
# shellcheck disable=SC2016  # the inner shell expands its own arguments
grep '^page ' <<<"$jobs" | cut -d' ' -f2- |
  xargs -P "${JOBS:-6}" -L 1 sh -c 'python3 "$0" page "$1" "$2" "$3" "$4" "$5" "$6" ||
                                    echo "legibility.sh: $4 $5 $6 failed" >&2' "$py" "$work" "$scans" "$ff"
echo "finefax: $ff (repository at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
python3 "$py" report "$work" "$scans"
