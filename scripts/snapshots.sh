#!/bin/sh
# Keeps copies of the digits network at four points of its training: trains
# examples/digits ("nettrain -e10 -d0.002 -wN digits.run", in a scratch copy)
# and, while it runs, keeps every snapshot that replaces digits1.wts (as a
# hard link, so nothing is read twice and no version is torn). Writes
# OUTDIR/snap-0.wts, snap-50.wts, snap-200.wts (the weights after that many
# epochs) and snap-final.wts (the trained weight file), or the iterations
# given after OUTDIR, each a multiple of N (the -w interval, 50 unless
# SNAPSHOT_EVERY says otherwise).
#
#     scripts/snapshots.sh NETTRAIN OUTDIR [ITERATION...]
#     e.g. scripts/snapshots.sh build/release/trainer/nettrain build/snapshots
#
# A snapshot the watcher missed (a busy machine) would put the wrong
# iteration on the copies after it, so the number of versions seen is
# checked against the epochs that ran, and the training is run again (up to
# three times) when they disagree.
set -eu
nettrain=$(realpath "$1")
out=$2
shift 2
[ $# -gt 0 ] || set -- 0 50 200
every=${SNAPSHOT_EVERY:-50}
for it in "$@"; do
    [ $((it % every)) -eq 0 ] || { echo "snapshots.sh: $it is not a multiple of $every" >&2; exit 1; }
done
examples=$(cd "$(dirname "$0")/../examples/digits" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples/digits.run" "$examples/digits-train.pat" "$examples/digits-test.pat" "$examples/start.wts" "$work/"

for attempt in 1 2 3; do
    rm -rf "$work/seen" && mkdir "$work/seen"
    rm -f "$work/digits1.wts"
    (cd "$work" && exec "$nettrain" -e10 -d0.002 -w"$every" digits.run </dev/null 2>"$work/console") &
    pid=$!
    count=0
    last=""
    # Links the current version and keeps it when it is a new file.
    look() {
        ln -f "$work/digits1.wts" "$work/probe" 2>/dev/null || return 0
        ino=$(stat -c %i "$work/probe")
        if [ "$ino" != "$last" ]; then
            mv "$work/probe" "$work/seen/$count"
            last=$ino
            count=$((count + 1))
        fi
    }
    while kill -0 "$pid" 2>/dev/null; do look; done
    wait "$pid"
    look
    # The epochs of the first run: the last line of its error file.
    epochs=$(tail -n 1 "$work/err1.out" | cut -d' ' -f1)
    # The initial weights, one per N epochs, and the final write.
    expected=$((1 + epochs / every + 1))
    if [ "$count" -eq "$expected" ]; then
        for it in "$@"; do
            if [ "$it" -gt "$epochs" ]; then
                echo "snapshots.sh: the training ended after $epochs epochs, before $it" >&2
                exit 1
            fi
            cp "$work/seen/$((it / every))" "$out/snap-$it.wts"
        done
        cp "$work/digits1.wts" "$out/snap-final.wts"
        echo "snapshots after $* epochs and the final weights after $epochs epochs in $out" >&2
        exit 0
    fi
    echo "snapshots.sh: saw $count of $expected versions (a busy machine); again" >&2
done
exit 1
