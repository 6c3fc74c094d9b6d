#!/usr/bin/env bash
# Installs the build into an empty prefix and runs the tool from there: its
# version, its man page, and a PDF, whose renderer is a module the installed
# tool must find as far from itself as the install put it, in whatever
# prefix. Without the module, a PDF is refused by name (status 2, nothing
# written) and a TIFF still converts.
# Usage: install_test.sh CMAKE PREFIX BUILD SAMPLES
set -euo pipefail
cmake=$1 prefix=$2 build=$3 samples=$4
. "$(dirname "$0")/one_page_pdf.sh"
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/finefax" --version
man -l "$prefix/share/man/man1/finefax.1.gz" | grep -q 'FINEFAX(1)'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pdf > "$work/doc.pdf"
"$prefix/bin/finefax" "$work/doc.pdf" "$work/doc.tif" 2> "$work/said.txt"
test -s "$work/doc.tif"
if [ -s "$work/said.txt" ]; then cat "$work/said.txt" >&2; exit 1; fi
find "$prefix" -name 'finefax-pdf.so' -delete
status=0
"$prefix/bin/finefax" "$work/doc.pdf" "$work/none.tif" 2> "$work/stderr.txt" || status=$?
if [ "$status" -ne 2 ] || [ -e "$work/none.tif" ] || ! grep -q 'doc.pdf: cannot be opened: the PDF renderer cannot be loaded' "$work/stderr.txt"; then
  echo "without its module: status $status" >&2
  cat "$work/stderr.txt" >&2
  exit 1
fi
"$prefix/bin/finefax" "$samples/form-normal.tif" "$work/form.tif"
