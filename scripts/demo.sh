#!/usr/bin/env bash
# Installs what is missing, builds every program of the release build, and
# runs the main job on the handwritten digits in a scratch copy under
# build/demo/digits: trains a 64-32-10 network on 1,437 of them, scores it
# on the 360 held out, and draws the trained weights as a weight map.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
echo >&2 "Building nettrain, netscore, netinit, netprep, netpredict, netsweep, wtbox and wtbox-export (build/release) ..."
cmake --preset release >/dev/null
cmake --build --preset release --target nettrain netscore netinit netprep netpredict netsweep wtbox wtbox-export >/dev/null
bin=$PWD/build/release

work=build/demo/digits
rm -rf "$work"
mkdir -p "$work"
cp examples/digits/digits.run examples/digits/digits-train.pat examples/digits/digits-test.pat \
    examples/digits/start.wts examples/digits/classes.txt "$work"
cd "$work"

echo >&2
echo >&2 "Training 64-32-10 on 1,437 handwritten digits until the error is below 0.002 (nettrain -e10 -d0.002 digits.run):"
"$bin/trainer/nettrain" -e10 -d0.002 digits.run </dev/null
echo >&2
echo >&2 "The 360 held-out digits (netscore res2.out digits-test.pat 64 10):"
"$bin/trainer/netscore" res2.out digits-test.pat 64 10
"$bin/tools/wtbox-export" --style=map --classes=classes.txt -H -t8x8 -odigits-map.png digits1.wts 64 32 10
echo >&2
echo >&2 "The trained weights as a weight map: $work/digits-map.png (and digits-map.svg, whose cells name their weights)."
echo >&2 "Every program is in build/release: trainer/{nettrain,netscore,netinit}, prep/{netprep,netpredict}, sweep/netsweep,"
echo >&2 "viewer/wtbox and tools/wtbox-export; README.md's tour goes on from here."
