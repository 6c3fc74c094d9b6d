#!/usr/bin/env bash
# Regenerates docs/before-after.png from the current code: a strip of the
# bundled normal-resolution form, beside the same strip after finefax has
# brought it to fine resolution, both shown pixel for pixel.
# Usage: docs/make-picture.sh [path/to/finefax]   (default: build/finefax)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
finefax=${1:-$root/build/finefax}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$finefax" "$root/samples/form-normal.tif" "$work/fine.tif"
# The table header of the form: 760 pixels across, 150 normal rows (300 fine).
left=640 width=760 top=120 rows=150
tifftopnm -quiet "$root/samples/form-normal.tif" |
  pamcut -left=$left -width=$width -top=$top -height=$rows > "$work/before.pbm"
tifftopnm -quiet "$work/fine.tif" |
  pamcut -left=$left -width=$width -top=$((2 * top)) -height=$((2 * rows)) > "$work/after.pbm"

label() { pbmtext -builtin fixed "$1" | pnmpad -white -top=4 -bottom=4 > "$2"; }
label "before: form-normal.tif, 204 x 98 dpi ($rows rows shown)" "$work/before-label.pbm"
label "after: finefax form-normal.tif out.tif, 204 x 196 dpi ($((2 * rows)) rows)" "$work/after-label.pbm"
pamcat -topbottom -jleft -white "$work/before-label.pbm" "$work/before.pbm" > "$work/left.pbm"
pamcat -topbottom -jleft -white "$work/after-label.pbm" "$work/after.pbm" > "$work/right.pbm"
pamcat -leftright -jtop -white "$work/left.pbm" <(pbmmake -white 24 1) "$work/right.pbm" |
  pnmpad -white -left=8 -right=8 -top=8 -bottom=8 |
  pnmtopng -compression=9 > "$root/docs/before-after.png"
echo "wrote $root/docs/before-after.png"
