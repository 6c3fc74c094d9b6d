#!/usr/bin/env bash
# Builds finefax and runs every test twice: in a normal build, and in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, both with warnings as
# errors. The suite includes the replay of the fuzz corpus and the crashers.
# As root it then builds the Debian package, installs it, runs it and removes
# it again. Run from anywhere; the builds go to build/, build-asan/ and
# build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

for variant in build:OFF build-asan:ON; do
  dir=${variant%%:*}
  sanitize=${variant##*:}
  echo "== $dir (sanitizers $sanitize)"
  cmake -S . -B "$dir" -DFINEFAX_SANITIZE="$sanitize" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "== Debian package"
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-release -j "$jobs" >/dev/null
  (cd build-release && rm -f finefax_*.deb && cpack -G DEB >/dev/null)
  deb=$(ls build-release/finefax_*.deb)
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
  /usr/bin/finefax --version
  man -w finefax
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq finefax >/dev/null
  if [ -e /usr/bin/finefax ]; then echo "finefax still installed after removal" >&2; exit 1; fi
  echo "package $deb installs, runs and removes cleanly"
else
  echo "== Debian package: skipped (needs root and apt-get)"
fi
