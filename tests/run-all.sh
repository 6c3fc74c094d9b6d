#!/usr/bin/env bash
# Builds finefax and runs every test twice: in a normal build, and in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, both with warnings as
# errors. The suite includes the replay of the fuzz corpus and the crashers.
# Run from anywhere; the builds go to build/ and build-asan/.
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
