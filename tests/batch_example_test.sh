#!/usr/bin/env bash
# Runs the README's batch recipe, as printed there, over a queue with two
# files of one name in different folders, a JPEG, a PNG and a PDF (named in
# capitals, or .jpeg), unreadable files (finefax's 255),
# a damaged one (all or nothing: 2, no output) and enough good ones for
# several xargs batches. Every good file must arrive under the queue's own
# folder structure, each file converted from its own input with -f; the
# failures must be listed and must not stop the batch; and the pipeline
# must end non-zero.
# Usage: batch_example_test.sh FINEFAX README SAMPLES
set -euo pipefail
finefax=$1
readme=$2
samples=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The first indented block after the line that names this script, four
# spaces taken off.
recipe=$(awk '/batch_example_test\.sh/ { on = 1; next }
              on && /^    / { print substr($0, 5); seen = 1; next }
              seen { exit }' "$readme")
[ -n "$recipe" ] || { echo "no recipe found after the line naming batch_example_test.sh in $readme" >&2; exit 1; }

cd "$work"
mkdir -p queue/sub/deeper queue/many bin
ln -s "$(realpath "$finefax")" bin/finefax
cp "$samples/form-normal.tif" queue/a.tif
cp "$samples/form-fine.tif" queue/sub/a.tif
cp "$samples/blank-normal-rle.tif" queue/sub/deeper/b.tif
# TIFF files in capitals and with the longer extension keep their names.
cp "$samples/form-fine.tif" queue/sub/Scan.TIFF
cp "$samples/form-normal.tif" queue/c.tiff
echo "not a TIFF file" > queue/bad.tif
echo "not one either" > queue/sub/zz-bad.tif
# Bytes of the first page's data overwritten: a row is lost, so nothing is
# written under -a.
cp "$samples/form-normal.tif" queue/damaged.tif
printf '\377%.0s' $(seq 50) | dd of=queue/damaged.tif bs=1 seek=20000 conv=notrunc status=none
for i in $(seq -w 1 40); do cp "$samples/blank-normal-rle.tif" "queue/many/$i.tif"; done
# A grey ramp as a JPEG and as a PNG (netpbm), and a one-page PDF.
pgmramp -lr 300 200 | pnmtojpeg > queue/sub/photo.JPG
pgmramp -tb 200 300 | pnmtopng > queue/screen.png
cp queue/sub/photo.JPG queue/sub/deeper/photo.jpeg
. "$(dirname "$0")/one_page_pdf.sh"
pdf > queue/Doc.PDF

status=0
PATH="$work/bin:$PATH" bash -c "$recipe" > listed.txt 2> stderr.txt || status=$?

fail() { echo "$*" >&2; echo "--- listed:" >&2; cat listed.txt >&2; exit 1; }
[ "$status" -ne 0 ] || fail "the pipeline ended with 0 although files failed"
[ "$(sort listed.txt)" = "$(printf '%s\n' 'failed: queue/bad.tif' 'failed: queue/damaged.tif' \
  'failed: queue/sub/zz-bad.tif')" ] || fail "not the files that failed"
[ ! -e out/damaged.tif ] || fail "out/damaged.tif was written although a page was not converted whole"
for f in $(cd queue && find . -type f ! -name '*bad*' ! -name damaged.tif | sed 's|^\./||'); do
  o=$f
  case $f in *.tif | *.TIFF | *.tiff) ;; *) o=$f.tif ;; esac
  [ -f "out/$o" ] || fail "out/$o is missing"
  "$finefax" -f "queue/$f" expected.tif 2>/dev/null || true
  cmp -s "out/$o" expected.tif || fail "out/$o is not the conversion of queue/$f"
done
[ "$(find out -type f | wc -l)" -eq 49 ] || fail "not 49 outputs: $(find out -type f | wc -l)"
[ -z "$(find out -name '.*')" ] || fail "hidden files left in out"
echo "batch recipe: 49 files converted under the queue's folders, 3 listed, status $status"
