#!/usr/bin/env bash
# Fails, naming the files and lines, when a C++ file git tracks differs from
# what clang-format-14 makes of it with .clang-format; --fix formats them in
# place instead. One clang-format version for everyone: others lay out some
# lines differently.
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "$0: $format is missing (Debian package clang-format-14; scripts/install-deps.sh installs it)" >&2
  exit 1
fi
case ${1-} in
  "") mode=(--dry-run --Werror) ;;
  --fix) mode=(-i) ;;
  *) echo "usage: $0 [--fix]" >&2; exit 1 ;;
esac

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$format" --style=file "${mode[@]}"
else
  find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 -r "$format" --style=file "${mode[@]}"
fi
