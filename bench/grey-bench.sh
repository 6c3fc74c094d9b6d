#!/usr/bin/env bash
# Measures how grey pages are made bilevel (src/image/grey_*.cc) on real
# document pages and on the same pages made to look like scans, beside the
# tools people reach for instead, and what it costs against libtiff's floor.
#
# Pages: Ghostscript's 300-dpi grey renders of the libtasn1 manual (US
# Letter) that Debian's libtasn1-doc ships; bench/grey-scans.py turns a page
# into grey recycled paper, a gutter shadow falling to 45 %, yellow paper
# with blue ink, JPEG quality 40, dark paper (135, ink 25) and faint ink (150
# on 240), and pastes a photo into it (scikit-image's astronaut, from the
# Debian package python3-skimage, unpacked only, made grey).
#
# Quality (bench/grey-metrics.py) against Ghostscript's own 204 x 196 tiffg4
# render of the same PDF page: ink F-measure pixel for pixel, ink against the
# reference's, the share of the paper (more than 2 pixels from reference ink)
# turned black, connected components against the reference's; on the photo,
# PSNR and SSIM after a Gaussian blur of sigma 1.5 against the grey photo at
# fax size. Tools, each making a 1734 x 2156 page (8.5 x 11 inches at 204 x
# 196 dpi; the reference is cut to 1728 across and so are the others):
#   finefax    the grey unit alone (bench/grey_bench.cc): area scale, then
#              binarizeGreyPage in Auto mode
#   thresh50   GraphicsMagick: -resize, then -threshold 50%
#   gm-mono    GraphicsMagick: -resize, then -monochrome
#   im-mono    ImageMagick: -resize, then -monochrome
#   pamdither  netpbm: pamscale, then pamditherbw (Floyd-Steinberg)
#
# Cost in instructions (valgrind --tool=callgrind) on page 5 at 300 dpi:
# the whole tool, `finefax -f` (built in build-release),
# against the floor, libtiff's `tiffcp -c none` decoding the same Deflate
# grey page plus `tiffcp -c g3:1d` encoding the fax page; and the grey unit
# alone. GraphicsMagick's plain threshold is timed instead.
# Prints a Markdown report and writes it to build-release/bench/grey-report.md.
# Usage: bench/grey-bench.sh    (run from anywhere, as root or with sudo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

extra=()
for p in time valgrind libtiff-tools ghostscript libtasn1-doc graphicsmagick imagemagick netpbm python3-numpy; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${extra[@]}"
fi
pdf=/usr/share/doc/libtasn1-doc/libtasn1.pdf
py=/usr/bin/python3  # Debian's, with python3-numpy

work=$root/build-release/bench/grey
mkdir -p "$work"
c++ -std=c++17 -O3 -DNDEBUG -g -Isrc bench/grey_bench.cc src/image/grey_binarize.cc src/image/grey_photo.cc \
    src/image/grey_tiles.cc src/image/grey_scale.cc src/image/grey_turn.cc src/image/simd.cc src/image/page_cleanup.cc -o "$work/grey_bench"
cd "$work"

# The photo: unpacked from the package, never installed (it would bring
# SciPy and Matplotlib with it).
if [ ! -f photo.pgm ]; then
  (umask 022; apt-get download python3-skimage >/dev/null 2>&1)
  dpkg-deb --fsys-tarfile python3-skimage_*.deb |
    tar -xO ./usr/lib/python3/dist-packages/skimage/data/astronaut.png > astronaut.png
  gm convert astronaut.png -colorspace gray -resize 600x600 photo.pgm 2>/dev/null
fi

W=1734 H=2156  # 8.5 x 11 inches at 204 x 196 dpi
render() {  # page
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r300 -dFirstPage="$1" -dLastPage="$1" \
    -sOutputFile="p$1.pgm" "$pdf"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r204x196 -dFirstPage="$1" -dLastPage="$1" \
    -sOutputFile="ref$1.tif" "$pdf"
  tifftopnm "ref$1.tif" > "ref$1.pbm" 2>/dev/null
}

tools=(finefax thresh50 gm-mono im-mono pamdither)
run() {  # tool in.pgm out.pbm
  case $1 in
    finefax) ./grey_bench "$2" $W $H auto "$3" >/dev/null ;;
    thresh50) gm convert "$2" -resize "${W}x${H}!" -threshold 50% "$3" ;;
    gm-mono) gm convert "$2" -resize "${W}x${H}!" -monochrome "$3" ;;
    im-mono) convert "$2" -resize "${W}x${H}!" -monochrome "$3" ;;
    pamdither) pamscale -width $W -height $H "$2" | pamditherbw | pamtopnm > "$3" ;;
  esac
}

report=grey-report.md
{
  echo "Quality against Ghostscript's 204 x 196 tiffg4 render (libtasn1 manual, 300-dpi grey renders):"
  echo
  echo "| page | scan | tool | ink F | ink / ref | paper black % | components / ref | halftoned |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
} > "$report"
for page in 1 5 12; do
  render $page
  kinds=(clean)
  [ $page = 5 ] && kinds=(clean recycled shadow yellow jpeg40 dark faint photo)
  for kind in "${kinds[@]}"; do
    box=$("$py" "$root/bench/grey-scans.py" $kind p$page.pgm s.pgm photo.pgm)
    exclude=()
    if [ $kind = photo ]; then
      # The photo's box at fax size, for the metrics to leave out of the
      # text and measure on its own.
      read -r x0 y0 x1 y1 <<< "$box"
      fbox=$("$py" -c "print($x0*$W//2550+2, $y0*$H//3300+2, $x1*$W//2550-2, $y1*$H//3300-2)")
      read -r -a exclude <<< "$fbox"
      pamscale -width $W -height $H s.pgm > truth.pgm  # the photo's tones at fax size
    fi
    for tool in "${tools[@]}"; do
      run $tool s.pgm out.pbm 2>/dev/null
      share=-
      [ $tool = finefax ] && share=$(./grey_bench s.pgm $W $H auto out.pbm | awk '{print $2 " %"}')
      read -r f ratio paper cc <<< "$("$py" "$root/bench/grey-metrics.py" text out.pbm ref$page.pbm "${exclude[@]}")"
      echo "| $page | $kind | $tool | $f | $ratio | $paper | $cc | $share |" >> "$report"
      if [ $kind = photo ]; then
        echo "$tool $("$py" "$root/bench/grey-metrics.py" photo out.pbm truth.pgm "${exclude[@]}")" >> photo.txt
      fi
    done
  done
done
# A page that is all photo: the astronaut grown to the whole fax page. It
# has no paper to find photos against; finefax must still halftone it
# whole. Measured over the page, less 8 pixels at each edge.
pamscale -width $W -height $H photo.pgm > allphoto.pgm
for tool in "${tools[@]}"; do
  run $tool allphoto.pgm out.pbm 2>/dev/null
  share=
  [ $tool = finefax ] && share=$(./grey_bench allphoto.pgm $W $H auto out.pbm | awk '{print $2 " %"}')
  echo "$tool $("$py" "$root/bench/grey-metrics.py" photo out.pbm allphoto.pgm 8 8 $((W - 8)) $((H - 8))) $share" \
    >> allphoto.txt
done
{
  echo
  echo "Photo (astronaut, 600 x 600 at 300 dpi, pasted into page 5), after a Gaussian blur of sigma 1.5:"
  echo
  echo "| tool | PSNR dB | SSIM |"
  echo "| --- | --- | --- |"
  awk '{ print "| " $1 " | " $2 " | " $3 " |" }' photo.txt
  echo
  echo "A page all photo (the astronaut grown to $W x $H), after the same blur:"
  echo
  echo "| tool | PSNR dB | SSIM | halftoned |"
  echo "| --- | --- | --- | --- |"
  awk '{ print "| " $1 " | " $2 " | " $3 " | " ($4 == "" ? "-" : $4 " %") " |" }' allphoto.txt
} >> "$report"
rm -f photo.txt allphoto.txt

# Cost. The whole tool, `finefax -f`, against libtiff's floor on the same
# input: `tiffcp -c none` decoding it plus `tiffcp -c g3:1d` encoding the
# fax page finefax wrote. Two pages: page 5 rendered with anti-aliasing
# (-dTextAlphaBits=4 -dGraphicsAlphaBits=4, grey everywhere along its
# strokes, as a scan is) and page 5 rendered without (two levels, as
# Ghostscript's tiffgray makes by default), both Deflate in 8-row strips.
# And the grey unit alone on the anti-aliased page.
# The tool built as bench/bench.sh builds it.
tool=$root/build-release/finefax
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build-release" -j"$(nproc)" --target finefax >/dev/null
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
  -dFirstPage=5 -dLastPage=5 -sOutputFile=aa5.pgm "$pdf"
pnmtotiff -flate -rowsperstrip 8 aa5.pgm > aa5-zip.tif 2>/dev/null
pnmtotiff -flate -rowsperstrip 8 p5.pgm > p5-zip.tif 2>/dev/null
# And the anti-aliased page made to look like scans: no row of it is white
# throughout, so nothing is passed by.
for kind in shadow recycled faint photo; do
  "$py" "$root/bench/grey-scans.py" $kind aa5.pgm $kind.pgm photo.pgm >/dev/null
  pnmtotiff -flate -rowsperstrip 8 $kind.pgm > $kind-zip.tif 2>/dev/null
done
count() {  # instructions of a command, start-up included
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>&1
  callgrind_annotate cg.out 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
costs=()
pages=(aa5 p5 shadow recycled faint photo)
for page in "${pages[@]}"; do
  "$tool" -f $page-zip.tif fax-$page.tif
  costs+=("$(count tiffcp -c none $page-zip.tif x.tif)" "$(count tiffcp -c g3:1d fax-$page.tif y.tif)"
          "$(count "$tool" -f $page-zip.tif z.tif)")
done
unit=$(valgrind --tool=callgrind --callgrind-out-file=cg.out --toggle-collect='startGreyScale*' \
         --toggle-collect='pushGreyRow*' --toggle-collect='binarizeGreyPage*' \
         ./grey_bench aa5.pgm $W $H auto out.pbm >/dev/null 2>&1;
       callgrind_annotate cg.out 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
# GraphicsMagick does not run under valgrind (an instruction it cannot
# decode), so it is timed against finefax doing the same page: the least of
# three wall times each.
best() {  # the least wall time of three runs, in seconds
  local t least=
  for _ in 1 2 3; do
    /usr/bin/time -f %e -o time.txt "$@" >/dev/null 2>&1
    t=$(tail -1 time.txt)
    if [ -z "$least" ] || awk "BEGIN { exit !($t < $least) }"; then least=$t; fi
  done
  echo "$least"
}
gm=$(best gm convert aa5-zip.tif -resize "${W}x${H}!" -threshold 50% -compress Group3 gm.tif)
ours=$(best "$tool" -f aa5-zip.tif z.tif)
{
  echo
  echo "Cost in instructions (callgrind), page 5 at 300 dpi (2550 x 3300 grey, Deflate, 8-row strips) to a fax page:"
  echo
  echo "| input | floor: tiffcp -c none + tiffcp -c g3:1d | finefax -f | against the floor |"
  echo "| --- | --- | --- | --- |"
  "$py" - "${costs[@]}" "$unit" <<'PY'
import sys
v = list(map(int, sys.argv[1:]))
names = ("anti-aliased (grey)", "two levels", "anti-aliased, gutter shadow", "anti-aliased, recycled paper",
         "anti-aliased, faint ink", "anti-aliased, photo pasted in")
for i, name in enumerate(names):
    d, e, f = v[3 * i:3 * i + 3]
    print(f"| {name} | {d:,} + {e:,} = {d + e:,} | {f:,} | {f / (d + e):.2f} |")
unit = v[3 * len(names)]
print()
print(f"The grey unit alone (scale + binarize) on the anti-aliased page: {unit:,} instructions,"
      f" {unit / (v[0] + v[1]):.2f} x that page's floor.")
PY
  echo
  echo "Wall time, least of three, the anti-aliased page: GraphicsMagick -resize -threshold 50% -compress Group3" \
       "$gm s; finefax -f $ours s."
} >> "$report"
cat "$report"
