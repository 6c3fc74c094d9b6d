#!/usr/bin/env bash
# Renders PDF manuals that Debian packages ship to 1-bit TIFF with
# Ghostscript, as an office's print-to-file would (Group 4, CCITT RLE and
# LZW; 200, 300, 400 and 600 dpi; A4 and US Letter; portrait and landscape),
# and checks what finefax -f makes of every page, with and without -c:
#   - status 0 and nothing said;
#   - every page 1728 pixels wide, declared 204 x 196 (98 under -c), but
#     for pages already at fax geometry, converted by their class;
#   - its true length: rows / lpi is the page's length in inches, or that
#     length scaled by what fitting its width took (a page wider by a white
#     margin keeps its length);
#   - landscape pages turned with their top to the left edge: the output is
#     the same, pixel for pixel, as that of the page turned beforehand with
#     netpbm's pamflip -ccw (and its resolutions swapped), which -f leaves
#     unturned.
# Prints one line per rendering and ends with status 1 when any check fails.
# Usage: bench/real-documents.sh [path/to/finefax]   (default: build/finefax)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ff=${1:-$root/build/finefax}

# Ghostscript, the manuals (libtasn1's, US Letter; shared-mime-info's
# reference on MIME types) and netpbm.
need=()
for p in ghostscript libtasn1-doc shared-mime-info netpbm libtiff-tools python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
pdfs=(/usr/share/doc/libtasn1-doc/libtasn1.pdf /usr/share/doc/shared-mime-info/shared-mime-info-*.pdf)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Width, length, x and y resolution of every page of a TIFF, one line each.
pages() {
  tiffinfo "$1" 2>/dev/null | awk '
    /Image Width:/ { w = $3; l = $6 }
    /Resolution:/ { gsub(",", "", $2); x = $2; y = $3; print w, l, x, y }'
}

devices=(tiffg4 tiffcrle tifflzw)
failed=0
n=0
printf '%-28s %4s %-6s %-9s %-8s %5s  %s\n' document dpi paper layout device pages result
for pdf in "${pdfs[@]}"; do
  for dpi in 200 300 400 600; do
    for paper in a4 letter; do
      for layout in portrait landscape; do
        device=${devices[$((n % 3))]}
        n=$((n + 1))
        case $paper in a4) w=595 h=842 ;; letter) w=612 h=792 ;; esac
        # Portrait: the manual's page fitted to the paper. Landscape: the
        # paper turned, the page placed on it unrotated (its foot cut off),
        # so that its lines run along the long side as on a landscape page.
        if [ $layout = portrait ]; then
          media=(-dDEVICEWIDTHPOINTS=$w -dDEVICEHEIGHTPOINTS=$h -dPDFFitPage)
        else
          media=(-dDEVICEWIDTHPOINTS=$h -dDEVICEHEIGHTPOINTS=$w)
        fi
        in=$work/in.tif
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=$device -r$dpi "${media[@]}" -dFIXEDMEDIA \
          -dFirstPage=1 -dLastPage=3 -sOutputFile="$in" "$pdf" 2>/dev/null
        result=ok
        for c in "" -c; do
          lpi=196; [ -n "$c" ] && lpi=98
          # shellcheck disable=SC2086  # -c or nothing
          if ! "$ff" -f $c "$in" "$work/out.tif" 2> "$work/err" || [ -s "$work/err" ]; then
            result="status or message: $(head -c 200 "$work/err")"
            break
          fi
          if ! python3 - "$lpi" <(pages "$in") <(pages "$work/out.tif") <<'PY'; then
import sys
lpi = float(sys.argv[1])
ins = [list(map(float, l.split())) for l in open(sys.argv[2])]
outs = [list(map(float, l.split())) for l in open(sys.argv[3])]
ok = len(ins) == len(outs) and len(ins) > 0
def fax_class(y):  # lines per inch of a fax class, or 0
    return next((c for c in (98, 196, 392) if abs(y - c) <= 0.03 * c), 0)
for (w, h, x, y), (ow, oh, ox, oy) in zip(ins, outs):
    if w in (1728, 2048, 2432) and fax_class(y):
        # Already a fax page (Ghostscript widens pages near 1728 to it):
        # converted by its class, as without -f.
        ok &= ow == w and oy == lpi and abs(oh - h * lpi / fax_class(y)) < 2
        continue
    wide, long_ = w / x, h / y  # inches
    if wide > 1728 / 204 and wide > long_:
        wide, long_ = long_, wide  # turned
    # Wider than the fax page: scaled down to fit; by 34 pixels or less,
    # trimmed instead when what is cut is white.
    scaled = long_ * min(1.0, 1728 / (wide * 204))
    true_length = abs(oh / lpi - long_) <= 1.0 / lpi and wide * 204 <= 1728 + 34
    ok &= ow == 1728 and ox == 204 and oy == lpi and (abs(oh / lpi - scaled) <= 1.0 / lpi or true_length)
sys.exit(0 if ok else 1)
PY
            result="geometry differs ($c)"
            break
          fi
        done
        if [ "$result" = ok ] && [ $layout = landscape ]; then
          # The first page turned by netpbm, then fitted: it must be the same.
          tifftopnm -quiet "$in" 2>/dev/null | pamsplit - "$work/p%d.pbm" 2>/dev/null
          rm -f "$work/turned.tif"  # pamtotiff -output writes into an existing file
          pamflip -ccw "$work/p0.pbm" | pamtotiff -quiet -g4 -xresolution=$dpi -yresolution=$dpi \
            -resolutionunit=inch -output "$work/turned.tif"
          "$ff" -f "$work/turned.tif" "$work/turned-out.tif"
          "$ff" -f "$in" "$work/out.tif"
          tifftopnm -quiet "$work/turned-out.tif" > "$work/a.pbm"
          tifftopnm -quiet "$work/out.tif" 2>/dev/null | pamsplit - "$work/o%d.pbm" 2>/dev/null
          cmp -s "$work/a.pbm" "$work/o0.pbm" || result="not turned as pamflip -ccw turns it"
        fi
        [ "$result" = ok ] || failed=1
        printf '%-28s %4s %-6s %-9s %-8s %5s  %s\n' "$(basename "$pdf")" $dpi $paper $layout $device \
          "$(pages "$in" | wc -l)" "$result"
      done
    done
  done
done
exit $failed
