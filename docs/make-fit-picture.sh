#!/usr/bin/env bash
# Regenerates docs/fit-before-after.png from the current code: a page of
# libtasn1's manual (a PDF Debian ships) rendered by Ghostscript to Group 4
# at 300 dpi, as a fax machine prints it after finefax without -f (the rows
# copied and sent as 204 x 196 dpi: what lands on an A4 sheet is the top
# left of the page, 1.47 times too large) and with -f (the whole page, at
# its true size). Both are drawn at one scale, a third of the fax pixels.
# Needs Ghostscript, libtasn1-doc and netpbm (bench/bench.sh installs them).
# Usage: docs/make-fit-picture.sh [path/to/finefax]   (default: build/finefax)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
finefax=${1:-$root/build/finefax}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage \
  -dFirstPage=7 -dLastPage=7 -sOutputFile="$work/page.tif" /usr/share/doc/libtasn1-doc/libtasn1.pdf
"$finefax" "$work/page.tif" "$work/plain.tif" 2>/dev/null
"$finefax" -f "$work/page.tif" "$work/fitted.tif"

# An A4 sheet at 204 x 196 dpi is 1728 x 2292 fax pixels.
sheet() { tifftopnm -quiet "$1" | pamcut -left=0 -top=0 -width=1728 -height=2292 -pad; }
shrink() { pamscale -reduce 3 | pnmpad -black -left=1 -right=1 -top=1 -bottom=1; }
sheet "$work/plain.tif" | shrink > "$work/before.pgm"
sheet "$work/fitted.tif" | shrink > "$work/after.pgm"

label() { pbmtext -builtin fixed "$1" | pnmpad -white -top=4 -bottom=4 | pbmtopgm 1 1; }
label "finefax page.tif out.tif" > "$work/l1.pnm"
label "(300-dpi rows printed at 204 x 196)" > "$work/l2.pnm"
label "finefax -f page.tif out.tif" > "$work/r1.pnm"
label "(the whole page, true size)" > "$work/r2.pnm"
column() { pamcat -topbottom -jleft -white "$@"; }
column "$work/l1.pnm" "$work/l2.pnm" "$work/before.pgm" > "$work/left.pnm"
column "$work/r1.pnm" "$work/r2.pnm" "$work/after.pgm" > "$work/right.pnm"
pamcat -leftright -jtop -white "$work/left.pnm" <(pbmmake -white 24 1) "$work/right.pnm" |
  pnmpad -white -left=8 -right=8 -top=8 -bottom=8 |
  pnmtopng -compression=9 > "$root/docs/fit-before-after.png"
echo "wrote $root/docs/fit-before-after.png"
