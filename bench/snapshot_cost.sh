#!/bin/sh
# The cost of nettrain's weight snapshots: the digits example
# (examples/digits, "nettrain -e10 -d0.002 digits.run") with and without
# -w10, runs alternating, at one thread (OMP_NUM_THREADS=1) and at the
# runtime's default. Prints per setting the minimum wall time and the
# minimum user+sys CPU time over the runs, the ratios with/without, and the
# load average before each round.
#
#     bench/snapshot_cost.sh NETTRAIN [RUNS] [EVERY]    e.g. bench/snapshot_cost.sh build/release/trainer/nettrain 7 10
set -eu
nettrain=$(realpath "$1")
runs=${2:-5}
every=${3:-10}
examples=$(cd "$(dirname "$0")/../examples/digits" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples/digits.run" "$examples/digits-train.pat" "$examples/digits-test.pat" "$examples/start.wts" "$work/"

# One timed run in $work; appends "wall cpu" to the file $1.
timed_run() {
    out=$1
    shift
    (cd "$work" && /usr/bin/time -f '%e %U %S' -o "$work/time" env "$@" </dev/null >/dev/null 2>&1)
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time" >>"$out"
}

min_of() { sort -g -k"$2" "$1" | head -n 1 | cut -d' ' -f"$2"; }

for threads in 1 all; do
    env_threads=""
    [ "$threads" = 1 ] && env_threads="OMP_NUM_THREADS=1"
    : >"$work/without"
    : >"$work/with"
    i=0
    while [ "$i" -lt "$runs" ]; do
        echo "threads $threads round $((i + 1)): load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
        timed_run "$work/without" $env_threads "$nettrain" -e10 -d0.002 digits.run
        cp "$work/digits1.wts" "$work/plain.wts"
        timed_run "$work/with" $env_threads "$nettrain" -e10 -d0.002 -w"$every" digits.run
        cmp -s "$work/digits1.wts" "$work/plain.wts" || { echo "trained weights differ with -w$every" >&2; exit 1; }
        i=$((i + 1))
    done
    for col in 1 2; do
        a=$(min_of "$work/without" $col)
        b=$(min_of "$work/with" $col)
        name=wall
        [ $col = 2 ] && name=user+sys
        echo "threads $threads, $name: without ${a}s, with -w$every ${b}s, ratio $(echo "scale=4; $b / $a" | bc)"
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
