#!/usr/bin/env bash
# Installs what is missing, builds nettrain and trains the XOR example in a
# scratch copy under build/demo, then shows the learnt outputs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target nettrain >/dev/null

work=build/demo/xor
rm -rf "$work"
mkdir -p "$work"
cp examples/xor/* "$work"
cd "$work"
../../release/trainer/nettrain xor.run
echo >&2
echo >&2 "Outputs after training (pattern, output, tag), from $work/res1.out:"
cat res1.out >&2
