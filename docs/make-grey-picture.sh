#!/usr/bin/env bash
# Regenerates docs/grey-before-after.png from the current code: a scanned
# page with faint ink under a gutter shadow, as three crops of the same 600 x
# 272 fax pixels side by side: the scan in grey, brought to the fax page's
# size by area (pamscale); that grey through a 50 % threshold
# (GraphicsMagick); and finefax -f's page.
#
# The page is page 5 of libtasn1's manual (a PDF Debian ships), rendered in
# grey at 300 dpi, moved 1.1 inches to the right so that its text runs into
# the gutter as a bound book's does, then given faint ink (150 on paper at
# 240) and a gutter shadow over its right 1.2 inches falling to 45 % by
# bench/grey-scans.py. The threshold is given the very grey page finefax
# scales to (the size its -v line names, and the same columns kept).
# Needs Ghostscript, libtasn1-doc, netpbm, GraphicsMagick and python3-numpy
# (bench/grey-bench.sh installs them).
# Usage: docs/make-grey-picture.sh [path/to/finefax]   (default: build/finefax)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
finefax=${1:-$root/build/finefax}
py=/usr/bin/python3  # Debian's, with python3-numpy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r300 -dFirstPage=5 -dLastPage=5 \
  -sOutputFile=page.pgm /usr/share/doc/libtasn1-doc/libtasn1.pdf
pnmpad -white -left=330 page.pgm | pamcut -left=0 -width=2550 > moved.pgm
"$py" "$root/bench/grey-scans.py" faint moved.pgm faint.pgm
"$py" "$root/bench/grey-scans.py" shadow faint.pgm scan.pgm
pnmtotiff -flate -xresolution 300 -yresolution 300 scan.pgm > scan.tif 2>/dev/null
"$finefax" -f -v scan.tif fax.tif 2> verbose.txt
tifftopnm -quiet fax.tif | pbmtopgm 1 1 > fax.pgm

# The size finefax scaled to and the columns it kept: "scaled to WxH", and
# ", trimmed to 1728" when it cut the sides, evenly.
read -r w h keep < <(sed -n 's/.*scaled to \([0-9]*\)x\([0-9]*\)\(, trimmed to \([0-9]*\)\)\{0,1\}.*/\1 \2 \4/p' verbose.txt)
keep=${keep:-$w}
left=$(( (w - keep) / 2 ))
pamscale -width "$w" -height "$h" scan.pgm | pamcut -left="$left" -width="$keep" > grey.pgm
gm convert grey.pgm -threshold 50% pgm:threshold.pgm

# The right 600 columns (the shadow and the ends of the lines) of a
# paragraph and the lines below it.
crop() { pamcut -left=$((keep - 600)) -top=428 -width=600 -height=272 "$1"; }
label() { pbmtext -builtin fixed "$1" | pnmpad -white -top=4 -bottom=4 | pbmtopgm 1 1; }
column() {  # title picture
  label "$1" > title.pgm
  crop "$2" | pnmpad -black -left=1 -right=1 -top=1 -bottom=1 > body.pgm
  pamcat -topbottom -jleft -white title.pgm body.pgm
}
column "the scan, grey (faint ink, gutter shadow)" grey.pgm > a.pgm
column "gm convert -threshold 50%" threshold.pgm > b.pgm
column "finefax -f" fax.pgm > c.pgm
gap() { pbmmake -white 16 1 | pbmtopgm 1 1; }
pamcat -leftright -jtop -white a.pgm <(gap) b.pgm <(gap) c.pgm |
  pnmpad -white -left=8 -right=8 -top=8 -bottom=8 |
  pnmtopng -compression=9 > "$root/docs/grey-before-after.png"
echo "wrote $root/docs/grey-before-after.png"
