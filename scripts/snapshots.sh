#!/bin/sh
# Keeps copies of the digits network at points of its training, as the
# snapshots of "nettrain -e10 -d0.002 -wN digits.run" hold them: writes
# OUTDIR/snap-0.wts, snap-50.wts, snap-200.wts (the weights after that many
# epochs) and snap-final.wts (the trained weight file), or the iterations
# given after OUTDIR.
#
#     scripts/snapshots.sh NETTRAIN OUTDIR [ITERATION...]
#     e.g. scripts/snapshots.sh build/release/trainer/nettrain build/snapshots
#
# A training's bits do not depend on the threads or the machine, so the
# weights after N epochs are the trained weights of the same first run cut
# to N iterations: each is trained on its own, in a scratch copy of
# examples/digits, rather than caught from a running training.
set -eu
nettrain=$(realpath "$1")
out=$2
shift 2
[ $# -gt 0 ] || set -- 0 50 200
for it in "$@"; do
    case $it in
        ''|*[!0-9]*) echo "snapshots.sh: $it is not a number of iterations" >&2; exit 1 ;;
    esac
done
examples=$(cd "$(dirname "$0")/../examples/digits" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples/digits.run" "$examples/digits-train.pat" "$examples/digits-test.pat" "$examples/start.wts" "$work/"

# The whole training first: its epochs bound the iterations asked for.
(cd "$work" && "$nettrain" -e10 -d0.002 digits.run </dev/null 2>/dev/null)
cp "$work/digits1.wts" "$out/snap-final.wts"
epochs=$(tail -n 1 "$work/err1.out" | cut -d' ' -f1)

# The first run's line is "res err patterns initial trained npatterns
# niterations ...": the same run with another trained file and count.
run=$(sed -n 2p "$work/digits.run")
for it in "$@"; do
    if [ "$it" -gt "$epochs" ]; then
        echo "snapshots.sh: the training ended after $epochs epochs, before $it" >&2
        exit 1
    fi
    echo "$run" | awk -v n="$it" '{ $5 = "snap.wts"; $7 = n; print 1; print }' >"$work/cut.run"
    (cd "$work" && "$nettrain" -e10 -d0.002 cut.run </dev/null 2>/dev/null)
    cp "$work/snap.wts" "$out/snap-$it.wts"
done
echo "snapshots after $* epochs and the final weights after $epochs epochs in $out" >&2
