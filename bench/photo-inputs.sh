#!/usr/bin/env bash
# JPEG and PNG files straight in: for each photo and screenshot in the shared
# scans (and two 20000 x 20000 JPEGs made here, baseline and progressive, a
# few megabytes each), finefax's exit status, wall time and peak RSS
# (/usr/bin/time -v), beside netpbm's decoding of the same file to
# /dev/null (jpegtopnm, pngtopnm) as the floor of reading it at all.
# Prints a Markdown table.
# Usage: bench/photo-inputs.sh [SCANS]   (SCANS: /work/shared/scans by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scans=${1:-/work/shared/scans}

bash .ci/install-deps
for p in netpbm time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || apt-get install -y -qq "$p"
done
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j4 --target finefax >/dev/null
tool=build-release/finefax

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pgmmake 1 20000 20000 | pnmtojpeg > "$work/white-20000-baseline.jpg"
pgmmake 1 20000 20000 | pnmtojpeg --progressive > "$work/white-20000-progressive.jpg"

# "status seconds peak-KiB" of one command.
measure() {
  local status=0
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || status=$?
  echo "$status $(cat "$work/time" | tail -1)"
}

echo "| file | bytes | finefax status | s | peak RSS MiB | netpbm decode s | peak RSS MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for f in "$scans"/*.jpg "$scans"/*.jpeg "$scans"/*.png "$work"/*.jpg; do
  [ -e "$f" ] || continue
  read -r status secs kib < <(measure "$tool" "$f" "$work/out.tif")
  case $f in *.png) decoder=pngtopnm ;; *) decoder=jpegtopnm ;; esac
  read -r _ dsecs dkib < <(measure "$decoder" "$f")
  printf '| %s | %s | %s | %s | %.1f | %s | %.1f |\n' "$(basename "$f")" "$(stat -c %s "$f")" "$status" "$secs" \
    "$(echo "$kib / 1024" | bc -l)" "$dsecs" "$(echo "$dkib / 1024" | bc -l)"
done
