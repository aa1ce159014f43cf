#!/usr/bin/env bash
# Installs what is missing, checks the C++ files' layout, then builds and
# runs every test: once in the release build, once under the address and
# undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The layout first: it takes a second and names what to fix.
echo "== format" >&2
scripts/check-format.sh
jobs=$(nproc)
for preset in release asan; do
  echo "== $preset build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# Every fuzz target for a short while, so that a reader that breaks shows.
echo "== fuzz" >&2
scripts/fuzz.sh 12
