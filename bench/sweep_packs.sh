#!/bin/sh
# Sweeps of the digits example through netsweep, packed (the default) and
# unpacked (-u), against their jobs alone at one thread:
#   27:  3 eta x 3 alpha x 3 hidden sizes (16, 32, 64), one seed, 8,000
#        iterations without a goal, chosen on the held-out file (-k0), then
#        the chosen setting's final job;
#   225: 3 eta x 5 hidden sizes (8 .. 64) x 3 seeds x 5 folds, 3,000
#        iterations, then the chosen setting's 3 final jobs.
# Each sweep ROUNDS times, packed and unpacked in turn; the whole command's
# time, and from the job logs the span of the cross-validation jobs (first
# start to last end) and of the final ones.
#
# PAUSE seconds (default 0) of rest before each sweep let the load average
# fall back from the sweep before.
#
#     bench/sweep_packs.sh BUILD [ROUNDS]     e.g. PAUSE=20 bench/sweep_packs.sh build/release 3
set -eu
build=$(realpath "$1")
rounds=${2:-3}
pause=${PAUSE:-0}
examples=$(cd "$(dirname "$0")/../examples/digits" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$examples" "$work/digits"
cd "$work"
PATH=$build/trainer:$build/sweep:$PATH
export PATH
files="-tdigits/digits-train.pat -Tdigits/digits-test.pat -l64,10"
small="netsweep -k0 $files -vdigits/digits-test.pat -e0.001,0.002,0.004 -a0.1,0.5,0.9 -h16,32,64 -s1 -i8000 -d0"
large="netsweep -k5 $files -e0.001,0.002,0.004 -a0.5 -h8,16,32,48,64 -s3 -i3000 -d0"

seconds() {
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# Each distinct job of a sweep alone at one thread, the least of 3 runs:
# the first job of each hidden size in its jobs.txt.
alone() {
    name=$1
    shift
    "$@" -n -o"alone-$name" digits >/dev/null
    sum=0
    count=0
    for h in $(grep -o -- '-h[0-9]*-' "alone-$name/jobs.txt" | sort -u | tr -d 'h-'); do
        job=$(grep -m1 -- "-h$h-" "alone-$name/jobs.txt")
        one=
        for i in 1 2 3; do
            t=$(cd "alone-$name" && seconds sh -c "$job")
            if [ -z "$one" ] || [ "$(echo "$t < $one" | bc)" -eq 1 ]; then one=$t; fi
        done
        echo "$name: one job of $h hidden units alone at one thread (least of 3): $one s"
        sum=$(echo "$sum + $one" | bc)
        count=$((count + 1))
    done
    echo "$name: their mean: $(echo "scale=3; $sum / $count" | bc) s"
}

span() {
    awk -F'\t' 'NR > 1 { s = $3 + 0; r = $4 + 0; if (first == "" || s < first) first = s; if (s + r > last) last = s + r }
                END { printf "%.2f", last - first }' "$1"
}

alone 27 $small
alone 225 $large
echo "nproc $(nproc)"
for r in $(seq 1 "$rounds"); do
    for grid in 27 225; do
        if [ "$grid" = 27 ]; then sweep=$small; else sweep=$large; fi
        for how in packed unpacked; do
            if [ "$how" = packed ]; then option=; else option=-u; fi
            rm -rf "s-$grid-$how"
            sleep "$pause"
            load=$(cut -d' ' -f1-3 /proc/loadavg)
            all=$(seconds $sweep $option -o"s-$grid-$how" digits)
            echo "round $r, $grid jobs, $how: whole command $all s," \
                 "cross-validation jobs $(span "s-$grid-$how/joblog") s," \
                 "final jobs $(span "s-$grid-$how/final/joblog") s (load before: $load)"
        done
    done
done
# Packed and unpacked chose the same and scored the same (the tables
# without their last column, the seconds).
for grid in 27 225; do
    for table in sweep.csv summary.csv final.csv; do
        for how in packed unpacked; do
            sed 's/,[^,]*$//' "s-$grid-$how/$table" >"$how.txt"
        done
        if cmp -s packed.txt unpacked.txt; then
            echo "$grid jobs: $table the same packed and unpacked"
        else
            echo "$grid jobs: $table differs between packed and unpacked"
        fi
    done
done
