#!/usr/bin/env bash
# Runs the README's batch recipe, as printed there, over a queue with two
# files of one name in different folders, unreadable files (finefax's 255),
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
echo "not a TIFF file" > queue/bad.tif
echo "not one either" > queue/sub/zz-bad.tif
# Bytes of the first page's data overwritten: a row is lost, so nothing is
# written under -a.
cp "$samples/form-normal.tif" queue/damaged.tif
printf '\377%.0s' $(seq 50) | dd of=queue/damaged.tif bs=1 seek=20000 conv=notrunc status=none
for i in $(seq -w 1 40); do cp "$samples/blank-normal-rle.tif" "queue/many/$i.tif"; done

status=0
PATH="$work/bin:$PATH" bash -c "$recipe" > listed.txt 2> stderr.txt || status=$?

fail() { echo "$*" >&2; echo "--- listed:" >&2; cat listed.txt >&2; exit 1; }
[ "$status" -ne 0 ] || fail "the pipeline ended with 0 although files failed"
[ "$(sort listed.txt)" = "$(printf '%s\n' 'failed: queue/bad.tif' 'failed: queue/damaged.tif' \
  'failed: queue/sub/zz-bad.tif')" ] || fail "not the files that failed"
[ ! -e out/damaged.tif ] || fail "out/damaged.tif was written although a page was not converted whole"
for f in $(cd queue && find . -name '*.tif' ! -name '*bad*' ! -name damaged.tif | sed 's|^\./||'); do
  [ -f "out/$f" ] || fail "out/$f is missing"
  "$finefax" -f "queue/$f" expected.tif 2>/dev/null || true
  cmp -s "out/$f" expected.tif || fail "out/$f is not the conversion of queue/$f"
done
[ "$(find out -name '*.tif' | wc -l)" -eq 43 ] || fail "not 43 outputs: $(find out -name '*.tif' | wc -l)"
[ -z "$(find out -name '.*')" ] || fail "hidden files left in out"
echo "batch recipe: 43 files converted under the queue's folders, 3 listed, status $status"
