#!/usr/bin/env bash
# How faithfully `finefax -f` scales bilevel pages: each page it writes
# against "black where black covers half the pixel", computed independently
# (bench/fit-fidelity.py: exact area coverage in 2D, in integers) from the
# same page at the same size and place. Prints, per page, the IoU (pixels
# black in both / black in either), the black area against the rule's, and
# the pixels the rule has that finefax lacks (missing) and the other way
# round (extra); then the lowest and the mean IoU.
#
# The pages are Ghostscript's 300-dpi Group 4 renders of the manuals Debian
# ships (as bench/real-documents.sh makes them, fitted to the paper):
# libtasn1's, pages 1 to 20 on A4, and shared-mime-info's reference on MIME types,
# every page on US Letter. Each page is measured at 196 lines per inch (-f)
# and at 98 (-f -c).
#
# Give several builds to compare them page by page (the first is the
# baseline of the differences):
#   bench/fit-fidelity.sh [finefax ...]     (default: build/finefax)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$root/build/finefax"

need=()
for p in ghostscript libtasn1-doc shared-mime-info netpbm libtiff-tools python3-numpy; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
# Debian's interpreter, which has Debian's numpy (a python3 earlier on PATH
# may not).
python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # render OUT PAPER PDF [LASTPAGE]
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -sPAPERSIZE="$2" -dFIXEDMEDIA -dPDFFitPage \
    -dFirstPage=1 ${4:+-dLastPage=$4} -sOutputFile="$1" "$3" 2>/dev/null
}
render "$work/libtasn1-a4.tif" a4 /usr/share/doc/libtasn1-doc/libtasn1.pdf 20
# shared-mime-info's manual: the one PDF its Debian package ships.
mime_manual=$(ls /usr/share/doc/shared-mime-info/*.pdf | head -1)
render "$work/shared-mime-info-letter.tif" letter "$mime_manual"

for input in "$work"/libtasn1-a4.tif "$work"/shared-mime-info-letter.tif; do
  name=$(basename "$input" .tif)
  for c in "" -c; do
    lpi=196; [ -n "$c" ] && lpi=98
    cols=()
    for ff in "$@"; do
      k=${#cols[@]}
      # shellcheck disable=SC2086  # -c or nothing
      "$ff" -f $c -v "$input" "$work/out.tif" 2> "$work/said"
      "$python" "$root/bench/fit-fidelity.py" "$input" "$work/out.tif" "$work/said" > "$work/iou$k"
      cols+=("$work/iou$k")
    done
    echo "## $name at $lpi lpi"
    "$python" - "$@" -- "${cols[@]}" <<'PY'
import sys
args = sys.argv[1:]
builds, files = args[:args.index("--")], args[args.index("--") + 1:]
tables = [[line.split() for line in open(f)] for f in files]
head = "| page |" + "".join(f" IoU {k + 1} | black / rule's {k + 1} | missing {k + 1} | extra {k + 1} |"
                             for k in range(len(builds)))
print(head)
print("|---:|" + "---:|" * 4 * len(builds))
for rows in zip(*tables):
    print(f"| {rows[0][0]} |" + "".join(f" {r[1]} | {r[2]} | {r[3]} | {r[4]} |" for r in rows))
for k, (build, table) in enumerate(zip(builds, tables)):
    ious = [float(r[1]) for r in table]
    print(f"\nbuild {k + 1} ({build}): IoU lowest {min(ious):.4f}, mean {sum(ious) / len(ious):.4f}, "
          f"pages below 0.88: {sum(i < 0.88 for i in ious)} of {len(ious)}")
print()
PY
  done
done
