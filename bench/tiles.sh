#!/usr/bin/env bash
# Tiled and odd-shaped pages, for each finefax binary given: status, pages
# written (and the first one's size), CPU seconds, peak memory and the
# tool's first lines, in a Markdown table. The cases (bench/tile-cases.py):
# tiles 1, 3, 5 and 17 pixels wide at 1, 2 and 4 bits (a 65536-pixel page
# in tiles 1 pixel wide among them); tiled pages whose ImageLength or
# ImageWidth was lowered below their tiles, beside the same pages in strips;
# an honest tiled page; a 1700 x 1 row at 200 dpi under -f; a 20000 x 28000
# page of two levels with 1-pixel lines, too large for its 1-bit twin.
# Usage: bench/tiles.sh WORKDIR FINEFAX [FINEFAX...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$1; shift
mkdir -p "$work/cases"
[ -f "$work/cases/twolevel-20000x28000.tif" ] || python3 "$root/bench/tile-cases.py" "$work/cases"
run() {  # run BINARY FILE [OPTIONS...]
  local bin=$1 f=$2; shift 2
  local out="$work/out.tif" time="$work/time.txt" err="$work/err.txt"
  rm -f "$out"
  local status=0
  /usr/bin/time -v -o "$time" "$bin" "$@" "$work/cases/$f" "$out" 2>"$err" >/dev/null || status=$?
  if grep -q "terminated by signal" "$time"; then status="signal $(grep 'terminated by signal' "$time" | awk '{print $NF}')"; fi
  local pages=0
  if [ -f "$out" ]; then
    pages="$(tiffinfo "$out" 2>/dev/null | grep -c '^TIFF Directory') ($(tiffinfo "$out" 2>/dev/null |
      awk '/Image Width/ {print $3 "x" $6; exit}'))"
  fi
  local cpu rss line
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {printf "%.2f", s}' "$time")
  rss=$(awk -F': ' '/Maximum resident/ {printf "%d MB", $2 / 1024}' "$time")
  line=$(grep '^finefax' "$err" | grep -v 'not a fax width' | head -2 | sed "s|$work/cases/||; s|$work/||" | cut -c1-160 |
    tr '\n' ' ' || true)
  printf '| %s %s | %s | %s | %s | %s | %s |\n' "$f" "$*" "$status" "$pages" "$cpu" "$rss" "$line"
}
for bin in "$@"; do
  echo "### $bin"
  echo
  echo "| case | status | pages | CPU s | peak RSS | first lines |"
  echo "|---|---|---|---|---|---|"
  for bits in 1 2 4; do for tw in 1 3 5 17; do run "$bin" "odd-${bits}bit-tw$tw.tif" -f; done; done
  run "$bin" odd-1bit-tw1.tif
  run "$bin" odd-1bit-tw1-65536.tif
  run "$bin" odd-1bit-tw1-65536.tif -f
  for n in len1200 len2350 width1500 width1700; do
    run "$bin" "lowered-tiled-$n.tif"
    run "$bin" "lowered-strips-$n.tif"
  done
  run "$bin" honest-tiled.tif
  run "$bin" row-1700x1.tif -f
  run "$bin" twolevel-20000x28000.tif -f
  echo
done
