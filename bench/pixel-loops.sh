#!/usr/bin/env bash
# What the grey work's pixel loops cost, in instructions (valgrind
# --tool=callgrind), against libtiff's floor, with the loops this machine
# runs and with the plain ones (FINEFAX_PLAIN_LOOPS=1), for each binary
# given (say, one built without a change and one with it: the first is
# taken as "before"). The floor is bench/grey-bench.sh's: `tiffcp -c none`
# decoding the input plus `tiffcp -c g3:1d` encoding the fax page written.
#
# Inputs, all Deflate in 8-row strips: page 5 of Debian's libtasn1 manual
# rendered by Ghostscript at 300 dpi with anti-aliasing (aa) and without
# (two levels); the anti-aliased page through bench/grey-scans.py as a scan
# (shadow, recycled, faint; photo with a seeded ImageMagick plasma pasted
# in); page 1 of shared-mime-info's manual rendered in RGB (rgb), and the
# same tinted, with noise, LZW (rgb-tint). Then, per input, the self cost of
# each loop: the two-level test, RGB to grey, the scaler's down and across
# passes.
# Usage: bench/pixel-loops.sh [FINEFAX...]   (default: build-release/finefax)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$root/build-release" -j3 --target finefax >/dev/null
  set -- "$root/build-release/finefax"
fi
need=()
for p in valgrind libtiff-tools ghostscript libtasn1-doc shared-mime-info imagemagick netpbm python3-numpy; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
py=/usr/bin/python3  # Debian's, with python3-numpy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
  -dFirstPage=5 -dLastPage=5 -sOutputFile=aa.pgm /usr/share/doc/libtasn1-doc/libtasn1.pdf
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r300 -dFirstPage=5 -dLastPage=5 -sOutputFile=two-levels.pgm \
  /usr/share/doc/libtasn1-doc/libtasn1.pdf
convert -size 600x600 -seed 7 plasma:fractal -colorspace gray photo.pgm
for kind in shadow recycled faint photo; do "$py" "$root/bench/grey-scans.py" $kind aa.pgm $kind.pgm photo.pgm >/dev/null; done
for page in aa two-levels shadow recycled faint photo; do pnmtotiff -flate -rowsperstrip 8 $page.pgm > $page.tif 2>/dev/null; done
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFirstPage=1 \
  -dLastPage=1 -sOutputFile=rgb.ppm "$(ls /usr/share/doc/shared-mime-info/*.pdf | head -1)"
pnmtotiff -flate -rowsperstrip 8 rgb.ppm > rgb.tif 2>/dev/null
convert rgb.ppm -fill '#f0e0a0' -tint 60 -attenuate 0.3 +noise Gaussian -compress lzw rgb-tint.tif

count() {  # tag plain(0/1) command...: the run's instructions
  local tag=$1 plain=$2 settings=(); shift 2
  [ "$plain" = 1 ] && settings=(FINEFAX_PLAIN_LOOPS=1)
  env "${settings[@]}" valgrind --tool=callgrind --callgrind-out-file="$tag.cg" "$@" \
    >/dev/null 2>&1
  callgrind_annotate "$tag.cg" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
loop() {  # tag regex: the self cost of the functions matching regex, M
  callgrind_annotate "$1.cg" 2>/dev/null | sed -n '/file:function/,/Auto-annotated/p' | grep -E "$2" |
    awk '{ gsub(",", "", $1); s += $1 } END { printf "%.1f", s / 1e6 }'
}
forms=()
for i in $(seq 1 $#); do forms+=("$i:0" "$i:1"); done
echo "Instructions of \`finefax -f\`, and against the floor (binary 1 is $1$([ $# -gt 1 ] && echo ", 2 is $2"))."
echo "Each binary with its own loops, then plain (FINEFAX_PLAIN_LOOPS=1):"
echo
printf "| input | floor |"; for f in "${forms[@]}"; do printf " %s %s |" "${f%%:*}" "$([ "${f#*:}" = 1 ] && echo plain || echo own)"; done; echo
printf "|---|---:|"; for f in "${forms[@]}"; do printf -- "---:|"; done; echo
for page in aa two-levels shadow recycled faint photo rgb rgb-tint; do
  bins=("$@")
  "${bins[0]}" -f $page.tif fax-$page.tif 2>/dev/null
  floor=$(( $(count none 0 tiffcp -c none $page.tif x.tif) + $(count g3 0 tiffcp -c g3:1d fax-$page.tif y.tif) ))
  printf "| %s | %'d |" $page $floor
  for f in "${forms[@]}"; do
    c=$(count "$page-$f" "${f#*:}" "${bins[$(( ${f%%:*} - 1 ))]}" -f $page.tif out.tif)
    printf " %'d = %.2f |" "$c" "$(echo "$c / $floor" | bc -l)"
  done
  echo
done
echo
echo "Self cost of each loop, M instructions (two-level test on two-levels, RGB to grey on rgb-tint, the scaler's"
echo "passes on shadow):"
echo
printf "| loop |"; for f in "${forms[@]}"; do printf " %s %s |" "${f%%:*}" "$([ "${f#*:}" = 1 ] && echo plain || echo own)"; done; echo
printf "|---|"; for f in "${forms[@]}"; do printf -- "---:|"; done; echo
row() {  # name page regex
  printf "| %s |" "$1"
  for f in "${forms[@]}"; do printf " %s |" "$(loop "$2-$f" "$3")"; done
  echo
}
row "two-level test" two-levels 'GreyPageBuilder::push|two_level.cc'
row "RGB to grey" rgb-tint 'grey_rows'
row "scaler, down" shadow 'addRow'
row "scaler, across" shadow 'pushGreyRow|acrossBy'
