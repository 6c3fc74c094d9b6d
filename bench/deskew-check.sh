#!/bin/bash
# The levelling's angle finder against known leans: each page turned by
# ImageMagick through a table of angles, then
#   found  what measureSkew finds on the page made bilevel at fax
#          resolution by ImageMagick (204 x 196 dpi, 50 % threshold), in
#          degrees, "?" when it finds none and "u" after it when the
#          page's halves disagree (left as it is);
#   tool   what FINEFAX -f -v says it levelled the page by ("-" for left as
#          it is).
# ImageMagick's -rotate A turns clockwise: lines fall to the right by A,
# the sign finefax gives a lean down to the right.
#
#   bench/deskew-check.sh FINEFAX BUILD_DIR PAGE... (grey images, 300 dpi)
#
# BUILD_DIR is the build FINEFAX came from (its libfinefax_image.a holds the
# finder). ANGLES overrides the table; WORK keeps the pages.
set -eu
finefax=$1 build=$2; shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$(mktemp -d)}
angles=${ANGLES:-"-4 -2 -1 -0.5 0 0.5 1 2 4"}
g++ -O2 -std=c++17 -I"$here/src" "$here/bench/skew_probe.cc" "$build/libfinefax_image.a" -o "$work/probe"
printf '%-22s %6s %10s %10s\n' page true found tool
for page in "$@"; do
  name=$(basename "${page%.*}")
  for a in $angles; do
    in=$work/$name.$a.png
    convert "$page" -colorspace gray -background white -rotate "$a" +repage -density 300 -units PixelsPerInch "$in"
    w=$(identify -format %w "$in"); h=$(identify -format %h "$in")
    convert "$in" -resize "$((w * 204 / 300))x$((h * 196 / 300))!" -threshold 50% -negate -negate "$work/$name.$a.pbm"
    found=$("$work/probe" "$work/$name.$a.pbm")
    case $found in
      none) found='?' ;;
      *uneven) found="$(awk -v s="${found% uneven}" 'BEGIN{printf "%.2f", s / 100}')u" ;;
      *) found=$(awk -v s="$found" 'BEGIN{printf "%.2f", s / 100}') ;;
    esac
    said=$("$finefax" -f -v "$in" "$work/out.tif" 2>&1 | grep -o 'levelled, its lines leaning [0-9.]* degrees [a-z ]*to the right' || true)
    tool=-
    if [ -n "$said" ]; then
      tool=$(echo "$said" | awk '{v = $5; if ($7 == "up") v = -v; printf "%.2f", v}')
    fi
    printf '%-22s %6s %10s %10s\n' "$name" "$a" "$found" "$tool"
  done
done
