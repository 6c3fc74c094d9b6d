#!/usr/bin/env bash
# Installs the build into an empty prefix and runs the tool from there: its
# version, its man page, and a PDF, whose renderer is a module the installed
# tool must find as far from itself as the install put it, in whatever
# prefix. Without the module, or with one of another build or no module
# at all in its place, a PDF is refused by name (status 2, nothing written,
# the module that is there named) and a TIFF still converts.
# Usage: install_test.sh CMAKE PREFIX BUILD SAMPLES OTHER_MODULE
set -euo pipefail
cmake=$1 prefix=$2 build=$3 samples=$4 other=$5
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
module=$(find "$prefix" -name 'finefax-pdf.so')
beside=$prefix/bin/finefax-pdf.so
# The tool names the installed module from its own folder.
said=$prefix/bin/../${module#"$prefix"/}
# Each case: what is at the installed module's place, what is beside the
# program, and what the refusal must say after "cannot be loaded (".
refused() {
  rm -f "$module" "$beside"
  if [ -n "$1" ]; then cp "$1" "$module"; fi
  if [ -n "$2" ]; then cp "$2" "$beside"; fi
  local status=0
  "$prefix/bin/finefax" "$work/doc.pdf" "$work/none.tif" 2> "$work/stderr.txt" || status=$?
  if [ "$status" -ne 2 ] || [ -e "$work/none.tif" ] ||
    ! grep -qF "doc.pdf: cannot be opened: the PDF renderer cannot be loaded ($3" "$work/stderr.txt"; then
    echo "module '$1', beside it '$2': status $status" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  fi
}
refused "" "" "$said"
refused "$other" "" "$said: not this build's PDF renderer"
refused "$work/doc.pdf" "" "$said"
refused "" "$other" "$beside: not this build's PDF renderer"
refused "$work/doc.pdf" "$other" "$said"
rm -f "$module" "$beside"
"$prefix/bin/finefax" "$samples/form-normal.tif" "$work/form.tif"
