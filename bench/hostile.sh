#!/usr/bin/env bash
# Small files that cost much, and honest files at the edge of the run's
# budget: for each, the status, the pages written, CPU seconds, peak memory
# and output size of each finefax binary given, in a Markdown table.
# Usage: bench/hostile.sh WORKDIR FINEFAX [FINEFAX...]
# Each file under 64 KiB must stay within 3 s of CPU, 300 MB of memory and
# 64 MiB of output; the honest ones must convert whole (status 0). Each
# finefax given is checked so, and the script ends 1, naming the cases,
# when the last one given (the one under test) fails any of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$1; shift
binaries=("$@")
mkdir -p "$work"
cd "$work"
cc -O2 -o pbm_strip_tiff "$root/bench/pbm_strip_tiff.c" -ltiff
cc -O2 -o synthetic_tiff "$root/bench/synthetic_tiff.c" -ltiff
cc -O2 -o progressive_jpeg_tiff "$root/bench/progressive_jpeg_tiff.c" -ltiff -ljpeg
synth() { local out=$1; shift; [ -f "$out" ] || ./synthetic_tiff "$out" "$@"; }

pbm() {  # pbm W H KIND OUT: white, stripes (1-pixel vertical), halftone (clustered dots, 44 of 64 pixels black), numbered
  [ -f "$4" ] && return
  python3 - "$@" <<'PY'
import sys
w, h, kind, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
bpr = (w + 7) // 8
with open(out, 'wb') as f:
    f.write(b'P4\n%d %d\n' % (w, h))
    if kind == 'white':
        f.write(bytes(bpr * h))
    elif kind == 'stripes':
        f.write(b'\x55' * (bpr * h))
    elif kind == 'halftone':  # 8x8 cells, a dot of 44 black pixels in each
        rows = [b'\xc3' * bpr, b'\x81' * bpr, b'\x00' * bpr, b'\x00' * bpr]
        rows = rows + rows[::-1]
        dots = [bytes(b ^ 0xff for b in r) if i in (2, 3, 4, 5) else r for i, r in enumerate(rows)]
        for y in range(h):
            f.write(dots[y % 8])
    elif kind == 'numbered':  # white with a small black block near the foot
        blank = bytes(bpr)
        ink = bytes(bpr // 2) + b'\xff' * max(1, bpr // 40) + bytes(bpr - bpr // 2 - max(1, bpr // 40))
        for y in range(h):
            f.write(ink if h - h // 12 <= y < h - h // 12 + h // 60 else blank)
PY
}
tif() {  # tif PBM OUT [tiffcp options]: through an uncompressed one-strip TIFF
  local in=$1 out=$2; shift 2
  [ -f "$out" ] && return
  pamtotiff "$in" > "$out.raw.tif" 2>/dev/null
  tiffcp "$@" "$out.raw.tif" "$out"
  rm -f "$out.raw.tif"
}

# Honest: blank and numbered pages at 600 and 1200 dpi, Group 4.
[ -f blank600.tif ] || printf '%%!PS\n1 1 12 { pop showpage } for\n' |
  gs -q -dNOPAUSE -dBATCH -sDEVICE=tiffg4 -r600 -sPAPERSIZE=a4 -sOutputFile=blank600.tif -
[ -f numbered600.tif ] || printf '%%!PS\n/Helvetica findfont 12 scalefont setfont\n1 1 20 { 290 40 moveto 3 string cvs show showpage } for\n' |
  gs -q -dNOPAUSE -dBATCH -sDEVICE=tiffg4 -r600 -sPAPERSIZE=a4 -sOutputFile=numbered600.tif -
[ -f numbered1200.tif ] || printf '%%!PS\n/Helvetica findfont 12 scalefont setfont\n1 1 4 { 290 40 moveto 3 string cvs show showpage } for\n' |
  gs -q -dNOPAUSE -dBATCH -sDEVICE=tiffg4 -r1200 -sPAPERSIZE=letter -sOutputFile=numbered1200.tif -
# Honest: the same 600-dpi pages in Group 4 tiles of 512 x 512, read as bits.
[ -f blank600-tiled.tif ] || tiffcp -t -w 512 -l 512 -c g4 blank600.tif blank600-tiled.tif
[ -f numbered600-tiled.tif ] || tiffcp -t -w 512 -l 512 -c g4 numbered600.tif numbered600-tiled.tif
# Honest: a blank 1200-dpi Letter page in JBIG.
pbm 10200 13200 white letter1200.pbm
[ -f jbig1200.tif ] || ./pbm_strip_tiff letter1200.pbm jbig1200.tif 34661 1200
# A valid FillOrder 2 Deflate page.
[ -f ff2.tif ] || tiffcp -f lsb2msb -c zip "$root/samples/form-fine.tif" ff2.tif
# Hostile: 1-pixel vertical stripes, 65536 x 32768, ZSTD.
pbm 65536 32768 stripes stripes.pbm
tif stripes.pbm stripes.tif -c zstd -r 4096
# Hostile: the same size, white, stored turned (Orientation 6) at 10000 dpi.
pbm 65536 32768 white white64k.pbm
if [ ! -f turned.tif ]; then
  tif white64k.pbm turned.tif -c zstd -r 4096
  tiffset -s 274 6 turned.tif
  tiffset -s 282 10000 turned.tif
  tiffset -s 283 10000 turned.tif
fi
# The Group 3 one-dimensional floor: 20 Letter pages of a clustered-dot halftone at
# 1200 dpi, LZMA.
pbm 10200 13200 halftone halftone.pbm
if [ ! -f halftone20.tif ]; then
  tif halftone.pbm halftone1.tif -c lzma -r 13200
  tiffset -s 282 1200 halftone1.tif; tiffset -s 283 1200 halftone1.tif
  tiffcp $(for i in $(seq 20); do echo halftone1.tif; done) halftone20.tif
fi
# Rows after the page at the edge of the old decoding budget (16 MiB and
# 2,432 bytes for each byte of Group 4): 65536 pixels wide, ink in the last
# 20 of its rows, ImageLength lowered to the most rows that budget allowed,
# which left the check of the rows after it nothing to read.
if [ ! -f edge.tif ]; then
  python3 - <<'PY'
w, h = 65536, 2600
bpr = w // 8
with open('edge.pbm', 'wb') as f:
    f.write(b'P4\n%d %d\n' % (w, h))
    for y in range(h):
        f.write(bytes(bpr) if y < h - 20 else b'\xff' * 100 + bytes(bpr - 100))
PY
  tif edge.pbm edge.tif -c g4 -r 1000000
  own=$(tiffdump edge.tif | sed -n 's/.*StripByteCounts.*<\([0-9]*\)>.*/\1/p')
  length=$(( (16777216 + own * 2432) / 8192 ))
  [ "$length" -gt $((2600 - 20)) ] && length=$((2600 - 20))
  tiffset -s 257 "$length" edge.tif
fi

# Honest: 20 Letter pages of text with a grey box, rendered by Ghostscript
# at 100, 150 and 200 dpi, grey or RGB, uncompressed or PackBits, and
# ImageMagick's own uncompressed (10 pages at 150 dpi) and RLE (PackBits)
# files: each converts whole under -f, where the grey fax page -f makes of
# a 100-dpi page has four pixels for each of its own.
if [ ! -f doc.ps ]; then
  cat > doc.ps <<'PS'
%!PS
/Helvetica findfont 11 scalefont setfont
1 1 20 {
  /p exch def
  72 720 moveto (Invoice ) show p 3 string cvs show
  0 1 40 { /l exch def 72 690 l 15 mul sub moveto (The quick brown fox jumps over the lazy dog, line ) show l 3 string cvs show } for
  0.6 setgray 300 80 200 60 rectfill 0 setgray
  showpage
} for
PS
fi
gsdoc() {  # gsdoc DEVICE DPI OUT [tiffcp options]
  local device=$1 dpi=$2 out=$3; shift 3
  [ -f "$out" ] && return
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE="$device" -r"$dpi" -sPAPERSIZE=letter -sOutputFile="$out.lzw.tif" doc.ps
  tiffcp "$@" "$out.lzw.tif" "$out"
  rm -f "$out.lzw.tif"
}
gsdoc tiffgray 100 grey100.tif -c none
gsdoc tiffgray 150 grey150.tif -c none
gsdoc tiffgray 200 grey200.tif -c none
gsdoc tiff24nc 100 rgb100.tif -c none
gsdoc tiffgray 100 grey100-packbits.tif -c packbits
if [ ! -f im150.tif ]; then
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffgray -r150 -sPAPERSIZE=letter -dLastPage=10 -sOutputFile=im150.lzw.tif doc.ps
  convert im150.lzw.tif -density 150 -compress None im150.tif
  rm -f im150.lzw.tif
fi
[ -f im100-rle.tif ] || convert grey100.tif -density 100 -compress RLE im100-rle.tif
# Hostile, each under 64 KiB, with -f: a white bilevel page in ZSTD tiles,
# 65536 x 196608 (the grey reader makes each pixel grey); two-level pages
# of 1-pixel stripes in tiles and in strips; a flat grey page of fax width
# and 80000 rows without a resolution, which -f makes a grey page of 265 MB,
# alone and five of them under -p; flat 65536 x 4096 pages, 8-bit grey and
# RGB in ZSTD, 8-bit in LZMA, 16-bit grey in ZSTD.
synth tiled-bilevel.tif w=65536 h=196608 bits=1 comp=50000 tile=16384x2048 photometric=0
synth two-level-tiles.tif w=65536 h=1024 comp=50000 tile=512 fill=stripes
synth two-level-strips.tif w=65536 h=4096 comp=50000 rps=256 fill=stripes
synth flat-fax-width.tif w=864 h=80000 comp=50000 fill=flat:128 rps=64
synth flat-fax-width-5.tif w=864 h=80000 comp=50000 fill=flat:128 rps=230 pages=5
synth flat-grey.tif w=65536 h=4096 comp=50000 fill=flat:128 rps=256
synth flat-rgb.tif w=65536 h=4096 spp=3 comp=50000 fill=flat:128 rps=128
synth flat-lzma.tif w=65536 h=4096 comp=34925 fill=flat:128 rps=4096
synth flat-grey16.tif w=65536 h=4096 bits=16 comp=50000 fill=flat:128 rps=128
# Hostile, under 64 KiB, with -f: 12 grey pages of 1728 x 14000 at 204 x 196
# dpi in ZSTD, of 16-pixel blocks of seeded grey tones in bands of 16 rows
# repeating every 64: every tile a photo's, each page one area of them,
# judged by its tones.
if [ ! -f grey-blocks.tif ]; then
  python3 - <<'PY'
import random
w, h = 1728, 14000
random.seed(9)
rows = []
for band in range(4):
    tones = [random.randrange(256) for _ in range(w // 16 + 1)]
    rows += [bytes(t for t in tones for _ in range(16))[:w]] * 16
with open('grey-blocks.pgm', 'wb') as f:
    f.write(b'P5\n%d %d\n255\n' % (w, h))
    for y in range(h):
        f.write(rows[y % 64])
PY
  pamtotiff grey-blocks.pgm > grey-blocks.raw.tif 2>/dev/null
  tiffcp -c zstd -r 14000 grey-blocks.raw.tif grey-blocks1.tif
  tiffset -s 282 204 grey-blocks1.tif; tiffset -s 283 196 grey-blocks1.tif
  tiffcp $(for i in $(seq 12); do echo grey-blocks1.tif; done) grey-blocks.tif
  rm -f grey-blocks.pgm grey-blocks.raw.tif grey-blocks1.tif
fi
# Not small, but held to the same memory: a progressive JPEG page of 20000 x
# 20000, whose coefficients libjpeg would hold whole (800 MB).
[ -f progressive.tif ] || ./progressive_jpeg_tiff progressive.tif 20000 20000

honest=(blank600.tif numbered600.tif blank600-tiled.tif numbered600-tiled.tif numbered1200.tif jbig1200.tif ff2.tif
        grey100.tif grey150.tif grey200.tif rgb100.tif grey100-packbits.tif im150.tif im100-rle.tif)
cases=("${honest[@]}" edge.tif stripes.tif turned.tif halftone20.tif
       tiled-bilevel.tif two-level-tiles.tif two-level-strips.tif flat-fax-width.tif flat-fax-width-5.tif:-f_-p
       flat-grey.tif flat-rgb.tif flat-lzma.tif flat-grey16.tif grey-blocks.tif:-f progressive.tif)
is_honest() { local h; for h in "${honest[@]}"; do [ "$h" = "$1" ] && return 0; done; return 1; }
failures=()
echo "| file | bytes | binary | options | status | pages out | CPU s | peak RSS MB | output bytes |"
echo "|---|---|---|---|---|---|---|---|---|"
for c in "${cases[@]}"; do
  f=${c%%:*}
  opts=("" "-f")
  [ "$c" != "$f" ] && opts=("${c#*:}")
  for bin in "${binaries[@]}"; do
    for opt in "${opts[@]}"; do
      opt=${opt//_/ }
      # Grey honest pages convert under -f only, by design.
      case $f in grey*|rgb*|im1*) [ -z "$opt" ] && continue ;; esac
      rm -f out.tif
      set +e
      /usr/bin/time -f "%U %S %M" -o time.txt "$bin" $opt "$f" out.tif 2>err.txt
      status=$?
      set -e
      read -r user sys rss < <(tail -1 time.txt)
      pages=0; size=0
      if [ -f out.tif ]; then
        pages=$(tiffinfo out.tif 2>/dev/null | grep -c "Image Width" || true)
        size=$(stat -c %s out.tif)
      fi
      cpu=$(echo "$user + $sys" | bc)
      printf '| %s | %s | %s | %s | %s | %s | %.2f | %d | %s |\n' "$f" "$(stat -c %s "$f")" "$(basename "$(dirname "$bin")")" \
        "${opt:-none}" "$status" "$pages" "$cpu" $((rss / 1000)) "$size"
      [ "$bin" = "${binaries[-1]}" ] || continue
      if is_honest "$f"; then
        [ "$status" -eq 0 ] || failures+=("$f ${opt:-none}: status $status")
      elif [ "$(stat -c %s "$f")" -lt 65536 ]; then
        if [ "$(echo "$cpu > 3" | bc)" -eq 1 ] || [ "$rss" -gt 300000 ] || [ "$size" -gt 67108864 ]; then
          failures+=("$f ${opt:-none}: $cpu s, $((rss / 1000)) MB, $size bytes out")
        fi
      elif [ "$rss" -gt 300000 ]; then
        failures+=("$f ${opt:-none}: $((rss / 1000)) MB")
      fi
    done
  done
done
if [ ${#failures[@]} -gt 0 ]; then
  printf 'over its bound: %s\n' "${failures[@]}" >&2
  exit 1
fi

# What the checks cost on clean pages: instructions (callgrind) of each
# binary against libtiff's floor, tiffcp -c g3:1d, on the same input.
command -v valgrind >/dev/null || exit 0
s=$root/samples
[ -f fine-g4-20.tif ] || tiffcp -c g4 $(for i in $(seq 20); do echo "$s/form-fine.tif"; done) fine-g4-20.tif
[ -f normal-100.tif ] || tiffcp $(for i in $(seq 100); do echo "$s/form-normal.tif"; done) normal-100.tif
manual=/usr/share/doc/libtasn1-doc/libtasn1.pdf
if [ ! -f a4-300-20.tif ] && [ -f "$manual" ]; then
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -sPAPERSIZE=a4 -dFIXEDMEDIA -dPDFFitPage \
    -dFirstPage=1 -dLastPage=20 -sOutputFile=a4-300-20.tif "$manual"
fi
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=cg.out "$@" >/dev/null 2>cg.err || true
  callgrind_annotate --auto=no cg.out | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}
echo
echo "| job | input | binary | instructions | floor | ratio |"
echo "|---|---|---|---|---|---|"
for job in "copy fine-g4-20.tif" "double normal-100.tif" "halve -c fine-g4-20.tif" "fit -f a4-300-20.tif"; do
  set -- $job
  name=$1; shift
  input=${!#}
  [ -f "$input" ] || continue
  floor=$(instructions tiffcp -c g3:1d "$input" out.tif)
  for bin in "${binaries[@]}"; do
    n=$(instructions "$bin" "$@" out.tif)
    printf '| %s | %s | %s | %s | %s | %.3f |\n' "$name" "$input" "$(basename "$(dirname "$bin")")" "$n" "$floor" \
      "$(echo "$n / $floor" | bc -l)"
  done
done
