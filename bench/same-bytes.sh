#!/usr/bin/env bash
# Whether two builds of finefax write the same bytes: for a change meant to
# leave every output page as it was (a faster loop, a move). Every input of
# a corpus made here goes through both under -f, -f -c, -f -t, -f -p and
# -f -c -t (and a TIFF also without -f, and with -c alone), and the second
# again with its plain loops (FINEFAX_PLAIN_LOOPS=1); output, status and
# messages are compared. Prints each difference and a count; status 1 when
# anything differs.
#
# The corpus: pages 1, 5 and 12 of Debian's libtasn1 manual rendered by
# Ghostscript at 300 dpi grey with and without anti-aliasing, page 5 through
# bench/grey-scans.py as each kind of scan (photo: a seeded ImageMagick
# plasma), pages 1 and 3 of shared-mime-info's manual in RGB, Group 4 and
# grey, and from them a tinted noisy RGB page, a JPEG, 16-bit RGB, RGBA PNG,
# a palette TIFF, a colour plasma and a rotated JPEG of quality 30; and the
# pages of ../shared/scans when they are there (read in place).
# Usage: bench/same-bytes.sh BEFORE AFTER
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: bench/same-bytes.sh BEFORE AFTER" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1") after=$(realpath "$2")
need=()
for p in libtiff-tools ghostscript libtasn1-doc shared-mime-info imagemagick netpbm python3-numpy; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir in out
tasn=/usr/share/doc/libtasn1-doc/libtasn1.pdf
smi=$(ls /usr/share/doc/shared-mime-info/*.pdf | head -1)
g() { gs -q -dNOPAUSE -dBATCH -dSAFER "$@"; }
for page in 1 5 12; do
  g -sDEVICE=pgmraw -r300 -dFirstPage=$page -dLastPage=$page -sOutputFile=p$page.pgm "$tasn"
  g -sDEVICE=pgmraw -r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFirstPage=$page -dLastPage=$page \
    -sOutputFile=aa$page.pgm "$tasn"
  pnmtotiff -flate -rowsperstrip 8 p$page.pgm > in/p$page.tif 2>/dev/null
  pnmtotiff -flate -rowsperstrip 8 aa$page.pgm > in/aa$page.tif 2>/dev/null
done
convert -size 600x600 -seed 7 plasma:fractal -colorspace gray photo.pgm
for kind in recycled shadow yellow jpeg40 dark faint photo; do
  /usr/bin/python3 "$root/bench/grey-scans.py" $kind aa5.pgm $kind.pgm photo.pgm >/dev/null
  pnmtotiff -flate -rowsperstrip 8 $kind.pgm > in/$kind.tif 2>/dev/null
done
for page in 1 3; do
  g -sDEVICE=ppmraw -r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dFirstPage=$page -dLastPage=$page \
    -sOutputFile=c$page.ppm "$smi"
  pnmtotiff -flate -rowsperstrip 8 c$page.ppm > in/rgb$page.tif 2>/dev/null
  g -sDEVICE=tiffg4 -r300 -dFirstPage=$page -dLastPage=$page -sOutputFile=in/g4-$page.tif "$smi"
  g -sDEVICE=pgmraw -r300 -dFirstPage=$page -dLastPage=$page -sOutputFile=s$page.pgm "$smi"
  pnmtotiff -flate -rowsperstrip 8 s$page.pgm > in/smi$page.tif 2>/dev/null
done
convert c1.ppm -fill '#f0e0a0' -tint 60 -attenuate 0.3 +noise Gaussian -compress lzw in/rgbtint.tif
convert c3.ppm -quality 35 in/rgb3.jpg
convert c1.ppm -depth 16 -compress zip in/rgb16.tif
convert c3.ppm -alpha set -channel A -evaluate set 80% +channel -resize 50% in/rgba.png
convert c1.ppm -colors 6 -type Palette -compress lzw in/pal.tif
convert -size 1200x900 -seed 3 plasma:red-blue -blur 0x2 -compress zip in/rgbphoto.tif
convert aa5.pgm -rotate 3 -background white -flatten -resize 120% -quality 30 in/aa5rot.jpg
shared=$root/../shared/scans
[ -d "$shared" ] && for f in "$shared"/*.tif "$shared"/*.jpg "$shared"/*.jpeg "$shared"/*.png "$shared"/*.pdf; do
  [ -e "$f" ] && ln -s "$f" "in/shared-$(basename "$f")"
done

same=0 differ=0
for f in in/*; do
  sets=("-f" "-f -c" "-f -t" "-f -p" "-f -c -t")
  case $f in *.tif) sets+=("" "-c") ;; esac
  for opts in "${sets[@]}"; do
    tag=$(basename "$f")$(echo "$opts" | tr -d ' ')
    "$before" $opts "$f" out/a.tif 2> out/a.err; ra=$?
    for form in own plain; do
      rm -f out/b.tif
      if [ $form = plain ]; then
        FINEFAX_PLAIN_LOOPS=1 "$after" $opts "$f" out/b.tif 2> out/b.err; rb=$?
      else
        "$after" $opts "$f" out/b.tif 2> out/b.err; rb=$?
      fi
      sed -i 's#out/b.tif#out/a.tif#g' out/b.err
      if [ $ra = $rb ] && cmp -s out/a.err out/b.err &&
         { [ ! -e out/a.tif ] && [ ! -e out/b.tif ] || cmp -s out/a.tif out/b.tif; }; then
        same=$((same + 1))
      else
        differ=$((differ + 1)); echo "differs: $tag ($form loops), status $ra and $rb"
      fi
    done
    rm -f out/a.tif
  done
done
echo "$same runs the same, $differ different"
[ $differ -eq 0 ]
