#!/usr/bin/env bash
# Builds finefax and runs every test twice: in a normal build, and in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, both with warnings as
# errors. The suite includes the replay of the fuzz corpus and the crashers.
# Then it builds the Debian package without GoogleTest, checks it with lintian
# and inspects it without installing anything: its files and Depends, and the
# binary unpacked into a temporary folder, which must convert the sample to
# the same bytes as the normal build. Run from anywhere, as any user; the
# builds go to build/, build-asan/ and build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

for variant in build:OFF build-asan:ON; do
  dir=${variant%%:*}
  sanitize=${variant##*:}
  echo "== $dir (sanitizers $sanitize)"
  # Testing on whatever the cache says (the README's install command turns it
  # off), and ctest fails when it finds no test: this never passes on none.
  cmake -S . -B "$dir" -DBUILD_TESTING=ON -DFINEFAX_SANITIZE="$sanitize" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
done

echo "== Debian package"
# Without the tests, configuring must not even look for GoogleTest: the tool
# alone does not need it, and a cache that names it would show otherwise.
rm -f build-release/CMakeCache.txt
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
if grep -qi gtest build-release/CMakeCache.txt; then
  echo "configuring without tests looked for GoogleTest:" >&2
  grep -i gtest build-release/CMakeCache.txt >&2
  exit 1
fi
cmake --build build-release -j "$jobs" >/dev/null
(cd build-release && rm -f finefax_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build-release/finefax_*.deb)
# The package is this build's own: as root (a CI container), checking it is
# no risk, and lintian's warning about root would only be noise.
lintian_root=()
[ "$(id -u)" -ne 0 ] || lintian_root=(--allow-root)
lintian "${lintian_root[@]}" --fail-on error "$deb"

files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
expected='./usr/bin/finefax
./usr/lib/x86_64-linux-gnu/finefax/finefax-pdf.so
./usr/share/doc/finefax/changelog.gz
./usr/share/doc/finefax/copyright
./usr/share/man/man1/finefax.1.gz'
if [ "$files" != "$expected" ]; then
  printf 'package files:\n%s\nexpected:\n%s\n' "$files" "$expected" >&2
  exit 1
fi
depends=$(dpkg-deb --field "$deb" Depends)
for library in libtiff libjpeg libpng libpoppler-cpp; do
  case "$depends" in
    *"$library"*) ;;
    *) echo "package Depends names no $library: $depends" >&2; exit 1 ;;
  esac
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked/root"
"$unpacked/root/usr/bin/finefax" --version
# Read whole, not piped into grep -q: man would die of SIGPIPE under pipefail.
man_page=$(man -l "$unpacked/root/usr/share/man/man1/finefax.1.gz")
[[ $man_page == *'FINEFAX(1)'* ]] || { echo "packaged man page does not render" >&2; exit 1; }
"$unpacked/root/usr/bin/finefax" samples/form-normal.tif "$unpacked/packaged.tif"
build/finefax samples/form-normal.tif "$unpacked/built.tif"
cmp "$unpacked/packaged.tif" "$unpacked/built.tif"
# A PDF, through the packaged module found from the unpacked binary.
. tests/one_page_pdf.sh
pdf > "$unpacked/doc.pdf"
"$unpacked/root/usr/bin/finefax" "$unpacked/doc.pdf" "$unpacked/packaged-pdf.tif"
build/finefax "$unpacked/doc.pdf" "$unpacked/built-pdf.tif"
cmp "$unpacked/packaged-pdf.tif" "$unpacked/built-pdf.tif"
echo "package $deb: lintian clean of errors, files and Depends as expected, converts a TIFF and a PDF as the build does"
