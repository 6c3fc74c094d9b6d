#!/usr/bin/env bash
# Measures the page image unit alone (src/image/bilevel_scale.cc, src/image/bilevel_turn.cc)
# on real document pages, against libtiff's own floor on the same pages:
#   - instructions per input pixel (valgrind --tool=callgrind) of scalePage
#     (to 196 and to 98 lines per inch) and of turnLeft, counted inside those
#     functions only;
#   - the floor: decoding the same pages with TIFFReadScanline, and
#     `tiffcp -c g3:1d` (decoding and encoding them) on the same file;
#   - peak heap (valgrind --tool=massif) scaling one 600-dpi A4 page, against
#     only decoding it;
#   - what the scaled pages look like in numbers: their black area against
#     the area black covers, and how many of the pixels black touches are as
#     "black where black covers half or more" says (computed in double
#     precision by scale_bench).
# The pages are rendered by Ghostscript from the libtasn1 manual that Debian's
# libtasn1-doc ships: A4 at 300 and 600 dpi, Letter at 400 dpi (Group 4, as
# Ghostscript writes them). Prints a Markdown report and writes it to
# build-release/bench/scale-report.md.
# Usage: bench/scale-bench.sh    (run from anywhere, as root or with sudo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash .ci/install-deps
extra=()
for p in valgrind libtiff-tools ghostscript libtasn1-doc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${extra[@]}"
fi
pdf=/usr/share/doc/libtasn1-doc/libtasn1.pdf

work=$root/build-release/bench
mkdir -p "$work"
# The flags of the project's Release build, with symbols for callgrind.
c++ -std=c++17 -O3 -DNDEBUG -g -Isrc bench/scale_bench.cc src/image/bilevel_scale.cc src/image/bilevel_turn.cc -ltiff \
    -o "$work/scale_bench"
cd "$work"

render() {  # render OUT PAPER DPI LASTPAGE
  [ -f "$1" ] && return
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r"$3" -sPAPERSIZE="$2" -dFIXEDMEDIA -dPDFFitPage \
     -dFirstPage=1 -dLastPage="$4" -sOutputFile="$1" "$pdf"
}
render a4-300.tif a4 300 20
render letter-400.tif letter 400 10
render a4-600.tif a4 600 5
render a4-600-1.tif a4 600 1

instructions() {  # instructions [--toggle-collect=FN] COMMAND...: total Ir
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.err
  callgrind_annotate --auto=no cg.out | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}

: > rows.txt
for input in a4-300 letter-400 a4-600; do
  pixels=$(./scale_bench decode "$input.tif" | sed -E 's/.* ([0-9]+) input pixels.*/\1/')
  pages=$(./scale_bench decode "$input.tif" | sed -E 's/^decode: ([0-9]+) pages.*/\1/')
  decode=$(instructions ./scale_bench decode "$input.tif")
  tiffcp=$(instructions tiffcp -c g3:1d "$input.tif" floor.tif)
  fine=$(instructions --toggle-collect='scalePage*' ./scale_bench scale "$input.tif" 196)
  normal=$(instructions --toggle-collect='scalePage*' ./scale_bench scale "$input.tif" 98)
  turn=$(instructions --toggle-collect='turnLeft*' ./scale_bench turn "$input.tif")
  inkFine=$(./scale_bench ink "$input.tif" 196 | sed -nE 's/^ink ([0-9.]+) agreement ([0-9.]+)/\1 \2/p')
  inkNormal=$(./scale_bench ink "$input.tif" 98 | sed -nE 's/^ink ([0-9.]+) agreement ([0-9.]+)/\1 \2/p')
  echo "$input $pages $pixels $decode $tiffcp $fine $normal $turn $inkFine $inkNormal" >> rows.txt
  echo "$input done" >&2
done

peak() {  # peak COMMAND...: the largest heap massif saw, in bytes
  valgrind --tool=massif --massif-out-file=massif.out "$@" >/dev/null 2>&1
  awk -F= '/mem_heap_B/ { if ($2 > max) max = $2 } END { print max }' massif.out
}
peakDecode=$(peak ./scale_bench decode a4-600-1.tif)
peakScale=$(peak ./scale_bench scale a4-600-1.tif 196)

python3 - "$peakDecode" "$peakScale" > scale-report.md <<'PY'
import sys
peak_decode, peak_scale = int(sys.argv[1]), int(sys.argv[2])
names = {"a4-300": "A4, 300 dpi (2479 x 3508)", "letter-400": "Letter, 400 dpi (3400 x 4400)",
         "a4-600": "A4, 600 dpi (4958 x 7016)"}
out = ["### Instructions per input pixel (callgrind)\n",
       "| pages | pixels | floor: TIFFReadScanline | floor: `tiffcp -c g3:1d` | scalePage to 196 lpi | to 98 lpi | to 196 / tiffcp | turnLeft |",
       "|---|---:|---:|---:|---:|---:|---:|---:|"]
rows = [line.split() for line in open("rows.txt")]
for name, pages, pixels, decode, tiffcp, fine, normal, turn, *_ in rows:
    px = int(pixels)
    per = lambda v: int(v) / px
    out.append(f"| {pages} x {names[name]} | {px:,} | {per(decode):.2f} | {per(tiffcp):.2f} | "
               f"{per(fine):.2f} | {per(normal):.2f} | {int(fine) / int(tiffcp):.2f} | {per(turn):.2f} |")
out.append("")
out.append("### Black area and agreement with the half-covered rule\n")
out.append("| pages | black area / area covered, 196 lpi | agreement, 196 lpi | black area / covered, 98 lpi | agreement, 98 lpi |")
out.append("|---|---:|---:|---:|---:|")
for name, pages, *_, ink_fine, agree_fine, ink_normal, agree_normal in rows:
    out.append(f"| {pages} x {names[name]} | {ink_fine} | {agree_fine} | {ink_normal} | {agree_normal} |")
out.append("")
out.append("### Peak heap, one 600-dpi A4 page (massif)\n")
out.append("| job | peak heap (bytes) |")
out.append("|---|---:|")
out.append(f"| decode only (the page held) | {peak_decode:,} |")
out.append(f"| decode and scale to 196 lpi (page, output page, scaler) | {peak_scale:,} |")
out.append(f"| difference | {peak_scale - peak_decode:,} |")
print("\n".join(out))
PY
cat scale-report.md
