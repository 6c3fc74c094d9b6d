#!/usr/bin/env bash
# Makes one page in every storage form finefax reads, the way users get
# them (Ghostscript's renders of a real PDF, ImageMagick 6, libtiff's own
# tiffcp, netpbm), runs `finefax -f` and `finefax -f -c` on each and prints
# a Markdown table: the form, how it was made, both exit statuses, the pages
# written, what -v says the page was and became (or the refusal), peak RSS
# (/usr/bin/time -f %M) and wall time of the -f run.
#
# The page is page 5 of the libtasn1 manual that Debian's libtasn1-doc ships
# (US Letter, text and code), at 300 dpi unless the row says otherwise. The
# colour forms start from the same page with its ink made blue
# (ImageMagick's +level-colors), so they are true colour pages, not grey
# ones that ImageMagick would write back as grey.
#
# A second table checks the luminance: patches of known colour in grey,
# RGB, CMYK and CIELab, halftoned by -p, against the share of black their
# luminance predicts.
#
# Forms marked "beyond the list" are not among those the reader takes (RGB
# of 4 bits, CMYK of 16 bits): they are made to show the line that refuses
# them (status 2).
# The table is also written to build-release/bench/forms/forms-report.md.
# Usage: bench/forms.sh [path/to/finefax]   (default: build-release/finefax,
#        built here when missing; run as root or with sudo for apt-get)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

extra=()
for p in ghostscript libtasn1-doc libtiff-tools imagemagick netpbm time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${extra[@]}"
fi
ff=${1:-}
if [ -z "$ff" ]; then
  ff=$root/build-release/finefax
  if [ ! -x "$ff" ]; then
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-release -j "$(nproc)" --target finefax >/dev/null
  fi
fi
ff=$(cd "$(dirname "$ff")" && pwd)/$(basename "$ff")
pdf=/usr/share/doc/libtasn1-doc/libtasn1.pdf
# ImageMagick 6 by its own name: `convert` may be another program's.
im=$(command -v convert-im6.q16 || command -v convert)

work=$root/build-release/bench/forms
mkdir -p "$work"
cd "$work"
rm -f ./*.tif

gsr() {  # device dpi out [options]: page 5 of the manual
  local dev=$1 dpi=$2 out=$3
  shift 3
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE="$dev" -r"$dpi" -dFirstPage=5 -dLastPage=5 "$@" \
    -sOutputFile="$out" "$pdf"
}
# The sources the other tools start from: an anti-aliased 300-dpi render,
# grey and with blue ink, and a 1-bit page.
gsr png16m 300 aa.png -dTextAlphaBits=4 -dGraphicsAlphaBits=4
"$im" aa.png -type Grayscale aa.pgm
"$im" aa.png +level-colors '#1e28a0',white blue.png
"$im" aa.png -monochrome -compress Group4 bw.tif

forms=()   # "file|form|how made"
add() { forms+=("$1|$2|$3"); }

gsr tiffgray 300 gs-gray.tif
add gs-gray.tif "grey 8-bit, no anti-aliasing" "gs -sDEVICE=tiffgray -r300"
gsr tiffgray 200 gs-gray-aa.tif -dTextAlphaBits=4 -dGraphicsAlphaBits=4
add gs-gray-aa.tif "grey 8-bit, anti-aliased, 200 dpi" "gs -sDEVICE=tiffgray -r200 -dTextAlphaBits=4"
gsr tiff24nc 300 gs-24.tif
add gs-24.tif "RGB 8-bit" "gs -sDEVICE=tiff24nc -r300"
gsr tiff32nc 300 gs-32.tif
add gs-32.tif "CMYK 8-bit" "gs -sDEVICE=tiff32nc -r300"
gsr tiff48nc 300 gs-48.tif
add gs-48.tif "RGB 16-bit" "gs -sDEVICE=tiff48nc -r300"
gsr tiffsep 300 gs-sep.tif
add gs-sep.tif "CMYK 8-bit, LZW" "gs -sDEVICE=tiffsep -r300 (the composite)"
gsr tiffsep1 300 gs-sep1.tif
add "gs-sep1(Black).tif" "1-bit Group 4, strips of 25 rows" "gs -sDEVICE=tiffsep1 -r300 (the Black plate)"
gsr tiff12nc 300 gs-12.tif
add gs-12.tif "RGB 4-bit (beyond the list)" "gs -sDEVICE=tiff12nc -r300"
gsr tiff64nc 300 gs-64.tif
add gs-64.tif "CMYK 16-bit (beyond the list)" "gs -sDEVICE=tiff64nc -r300"

"$im" aa.png -monochrome im-mono.tif
add im-mono.tif "grey 8-bit, two levels" "convert x.png -monochrome"
add bw.tif "1-bit Group 4 (the control)" "convert x.png -monochrome -compress Group4"
"$im" aa.png -colorspace gray -depth 2 im-g2.tif
add im-g2.tif "grey 2-bit" "convert -colorspace gray -depth 2"
"$im" aa.png -colorspace gray -depth 4 im-g4.tif
add im-g4.tif "grey 4-bit" "convert -colorspace gray -depth 4"
"$im" aa.png -type Grayscale im-g8.tif
add im-g8.tif "grey 8-bit" "convert -type Grayscale"
"$im" aa.png -type Grayscale -depth 16 im-g16.tif
add im-g16.tif "grey 16-bit" "convert -type Grayscale -depth 16"
pnmtotiff -miniswhite -flate -xresolution 300 -yresolution 300 aa.pgm > pnm-wiz.tif 2>/dev/null
add pnm-wiz.tif "grey 8-bit WhiteIsZero" "pnmtotiff -miniswhite -flate"
"$im" blue.png -type TrueColor im-rgb.tif
add im-rgb.tif "RGB 8-bit, Deflate" "convert -type TrueColor"
"$im" blue.png -type TrueColor -depth 16 im-rgb16.tif
add im-rgb16.tif "RGB 16-bit, Deflate" "convert -type TrueColor -depth 16"
"$im" aa.png -type GrayscaleAlpha im-ga.tif
add im-ga.tif "grey + unassociated alpha" "convert -type GrayscaleAlpha"
"$im" aa.png -type GrayscaleAlpha -define tiff:alpha=associated im-gaa.tif
add im-gaa.tif "grey + associated alpha" "convert -type GrayscaleAlpha -define tiff:alpha=associated"
"$im" blue.png -type TrueColorAlpha im-rgba.tif
add im-rgba.tif "RGBA, unassociated" "convert -type TrueColorAlpha"
"$im" blue.png -type TrueColorAlpha -define tiff:alpha=associated im-rgbaa.tif
add im-rgbaa.tif "RGBA, associated" "convert -type TrueColorAlpha -define tiff:alpha=associated"
"$im" blue.png -colorspace CMYK im-cmyk.tif
add im-cmyk.tif "CMYK 8-bit, InkSet 1" "convert -colorspace CMYK"
"$im" blue.png +dither -colors 2 -type Palette im-pal1.tif
add im-pal1.tif "palette 1-bit" "convert +dither -colors 2 -type Palette"
"$im" blue.png -colors 16 -type Palette im-pal4.tif
add im-pal4.tif "palette 4-bit" "convert -colors 16 -type Palette"
"$im" blue.png -type Palette im-pal8.tif
add im-pal8.tif "palette 8-bit" "convert -type Palette"
"$im" blue.png -colorspace Lab im-lab.tif
add im-lab.tif "CIELab 8-bit" "convert -colorspace Lab"
"$im" blue.png -colorspace Lab -depth 16 im-lab16.tif
add im-lab16.tif "CIELab 16-bit" "convert -colorspace Lab -depth 16"
"$im" blue.png -type TrueColor -compress JPEG im-jpeg.tif
add im-jpeg.tif "JPEG, RGB" "convert -type TrueColor -compress JPEG"
tiffcp -c jpeg im-rgb.tif tc-jpeg.tif
add tc-jpeg.tif "JPEG, YCbCr 2x2 subsampled" "tiffcp -c jpeg (of the RGB page)"
tiffcp -c jpeg:40 -r 16 im-g8.tif tc-jpeg-g.tif
add tc-jpeg-g.tif "JPEG, grey, quality 40" "tiffcp -c jpeg:40 -r 16 (of the grey page)"
tiffcp -p separate im-rgb.tif tc-planar.tif
add tc-planar.tif "RGB, PlanarConfig 2" "tiffcp -p separate"
tiffcp -p separate im-cmyk.tif tc-planar-cmyk.tif
add tc-planar-cmyk.tif "CMYK, PlanarConfig 2" "tiffcp -p separate"
tiffcp -p separate im-rgbaa.tif tc-planar-rgba.tif
add tc-planar-rgba.tif "RGBA, PlanarConfig 2" "tiffcp -p separate (of the associated RGBA)"
tiffcp -t im-rgb.tif tc-tiled.tif
add tc-tiled.tif "RGB, tiled 256 x 256" "tiffcp -t"
tiffcp -t im-g16.tif tc-tiled-g16.tif
add tc-tiled-g16.tif "grey 16-bit, tiled" "tiffcp -t"
tiffcp -t -p separate im-rgb.tif tc-tiled-planar.tif
add tc-tiled-planar.tif "RGB, tiled, PlanarConfig 2" "tiffcp -t -p separate"
tiffcp -t -c jpeg im-rgb.tif tc-tiled-jpeg.tif
add tc-tiled-jpeg.tif "JPEG YCbCr, tiled" "tiffcp -t -c jpeg"
tiffcp -t -c g4 bw.tif tc-tiled-bw.tif
add tc-tiled-bw.tif "1-bit, tiled, Group 4" "tiffcp -t -c g4"
tiffcp -t -c none bw.tif tc-tiled-bw-raw.tif
add tc-tiled-bw-raw.tif "1-bit, tiled, uncompressed" "tiffcp -t -c none"
# The memory case: an A4 colour page at 600 dpi (100 MiB of pixels) in a
# single Deflate strip, anti-aliased so that it is made bilevel from grey.
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiff24nc -r600 -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage \
  -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFirstPage=5 -dLastPage=5 -sOutputFile=gs-24-600.tif "$pdf"
tiffcp -c zip -r 100000 gs-24-600.tif gs-24-600-zip.tif
rm -f gs-24-600.tif
add gs-24-600-zip.tif "RGB 8-bit, anti-aliased, A4 at 600 dpi, one Deflate strip" \
  "gs -sDEVICE=tiff24nc -r600 -dTextAlphaBits=4, tiffcp -c zip -r 100000"
tiffcp -p separate -r 100000 gs-24-600-zip.tif gs-24-600-planar.tif
add gs-24-600-planar.tif "the same in separate planes, one Deflate strip a plane" "tiffcp -p separate -r 100000"
tiffcp -p separate -r 2000 gs-24-600-zip.tif gs-24-600-planar-2000.tif
add gs-24-600-planar-2000.tif "the same in separate planes, strips of 2000 rows" "tiffcp -p separate -r 2000"

converted=()  # the files every page of which converted (status 0)
row() {  # file form how: one row of the table
  local file=$1 form=$2 how=$3 status statusc rss secs pages common what
  rm -f out.tif outc.tif
  set +e
  /usr/bin/time -f '%M %e' -o time.txt "$ff" -f -v "$file" out.tif 2> err.txt
  status=$?
  "$ff" -f -c "$file" outc.tif 2>/dev/null
  statusc=$?
  set -e
  read -r rss secs < <(tail -n 1 time.txt)  # after a "Command exited" line
  pages=0
  [ -f out.tif ] && pages=$(tiffinfo out.tif 2>/dev/null | grep -c '^TIFF Directory')
  # The -v line, without the sizes every 300-dpi page shares, and the first
  # other line (a refusal, a loss) after it.
  common='2550x3300 at 300x300 dpi -> scaled to 1734x2156, trimmed to 1728 (white margins)'
  # The run's total line and each line's cost on the line are left out.
  what=$(grep -v -e 'more messages from libtiff' -e 'no page converted' -e 'not written' err.txt |
         grep -v -E '^finefax: [^:]*: [0-9]+ pages?, ' |
         sed -e 's/^finefax: [^:]*: page [0-9]*: //' -e 's/, [0-9]* bytes, [0-9.]* s at 14,400 bit\/s$//' \
             -e 's/ (G3 1D, [0-9x]*)$//' |
         awk -v n="$pages" '/ -> / { if (!v) v = $0; next } { if (!o) o = $0 }
           END { if (n > 1) v = n " lines, the first: " v; print v (v && o ? "; and: " : "") o }' |
         sed -e "s/$common/(300 dpi) -> fitted/")
  what=${what//|/\\|}
  echo "| $form | \`$how\` | $status | $statusc | $pages | $what | $((rss / 1024)) | $secs |"
  if [ "$status" = 0 ]; then converted+=("$file"); fi
}

{
  echo "| form | made by | -f | -f -c | pages | what -v says (and any other line) | peak RSS MB | time s |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
  for entry in "${forms[@]}"; do
    IFS='|' read -r file form how <<< "$entry"
    row "$file" "$form" "$how"
  done
  # Every page that converted, one after another in one file.
  tiffcp "${converted[@]}" all.tif 2>/dev/null
  row all.tif "every page above that converted, in one file" "tiffcp a.tif b.tif ... all.tif"

  # Luminance: a 500 x 500 patch on a white 4-inch page at fax resolution,
  # halftoned by -p (error diffusion keeps the mean), its middle 300 x 300
  # measured. The expected share of black is 1 - luminance / 255, with the
  # luminance 0.299 R + 0.587 G + 0.114 B of what the inks leave of white
  # paper, or for CIELab the sRGB grey of its L* (L* 87.45 is Y 0.711, grey
  # 219.6).
  echo
  echo "| patch | made from | luminance expected | black % expected | black % under -p |"
  echo "| --- | --- | --- | --- | --- |"
  patch() {  # name colour convert-options expected-luminance
    local opts
    read -r -a opts <<< "$3"
    "$im" -size 816x784 xc:white -fill "$2" -draw 'rectangle 158,142 657,641' "${opts[@]}" \
      -density 204x196 -units PixelsPerInch "patch-$1.tif"
    "$ff" -f -p "patch-$1.tif" patch.tif 2>/dev/null
    local white
    white=$(tifftopnm -quiet patch.tif | pamcut -left=714 -top=242 -width=300 -height=300 |
            pbmtopgm 1 1 2>/dev/null | pamsumm -mean -brief -normalize)
    awk -v n="$1" -v c="$2" -v l="$4" -v w="$white" 'BEGIN {
      printf "| %s | %s | %.1f | %.1f | %.1f |\n", n, c, l, 100 * (1 - l / 255), 100 * (1 - w) }'
  }
  patch "grey 128" "gray(128)" "-type Grayscale -depth 8" 128
  patch "green, RGB" "rgb(0,255,0)" "-type TrueColor -depth 8" 150
  patch "grey 128 as CMYK (K 127)" "rgb(128,128,128)" "-colorspace CMYK -depth 8" 128
  patch "cyan ink, CMYK" "rgb(0,255,255)" "-colorspace CMYK -depth 8" 179
  patch "green as CIELab (L* 87.45)" "rgb(0,255,0)" "-colorspace Lab -depth 8" 219.6
} | tee forms-report.md
