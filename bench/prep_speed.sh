#!/bin/sh
# netprep on a CSV of ROWS rows and COLUMNS columns (random reals with four
# decimals, the last column one of ten classes) against one training epoch
# of the network it prepares, on its own train.pat and start.wts: netprep
# whole processes (least and median of REPS), and nettrain's seconds per
# epoch from runs of 2 and 22 iterations (least of REPS each), at one
# thread and at the default.
#
#     bench/prep_speed.sh BUILD_DIR [ROWS COLUMNS REPS]
# e.g. bench/prep_speed.sh build/release
set -eu
build=$(realpath "$1")
rows=${2:-16383} columns=${3:-1000} reps=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$rows" "$columns" <<'PY'
import random, sys
rows, columns = map(int, sys.argv[1:])
r = random.Random(19)
with open("data.csv", "w") as f:
    f.write(",".join("x%d" % i for i in range(columns - 1)) + ",label\n")
    for _ in range(rows):
        f.write(",".join("%.4f" % r.random() for _ in range(columns - 1)) + ",c%d\n" % r.randrange(10))
PY
echo "data.csv: $rows rows, $columns columns, $(wc -c < data.csv) bytes; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

seconds() {  # runs the command, prints its wall-clock seconds
    s=$(date +%s.%N); "$@" </dev/null >/dev/null 2>&1; e=$(date +%s.%N)
    echo "$e - $s" | bc
}
stats() {  # least and median of the numbers on standard input
    sort -n | awk '{v[NR] = $1} END {printf "least %.3f s, median %.3f s", v[1], v[int((NR + 1) / 2)]}'
}
for threads in 1 default; do
    env=""
    [ "$threads" = 1 ] && env="OMP_NUM_THREADS=1"
    times=""
    for _ in $(seq "$reps"); do
        rm -rf out
        times="$times $(seconds env $env "$build/prep/netprep" data.csv out)"
    done
    echo "netprep, threads $threads: $(echo $times | tr ' ' '\n' | stats)"
done
shape=$(sed -n 2p out/train.run | cut -d' ' -f6,8-10)
set -- $shape
npatterns=$1 ni=$2 nh=$3 no=$4
echo "prepared: $ni-$nh-$no network, $npatterns training patterns, $(sed -n 2p out/train.run | cut -d' ' -f7) iterations in train.run"
for threads in 1 default; do
    env=""
    [ "$threads" = 1 ] && env="OMP_NUM_THREADS=1"
    for it in 2 22; do
        printf '1\nr.out e.out train.pat start.wts t.wts %s %s %s %s %s 0.00001 0.9\n' "$npatterns" "$it" "$ni" "$nh" "$no" > out/x.run
        best=
        for _ in $(seq "$reps"); do
            t=$(cd out && seconds env $env "$build/trainer/nettrain" -e10000 -d0 x.run)
            if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
        done
        eval "t$it=$best"
    done
    echo "nettrain epoch, threads $threads: $(echo "scale=4; ($t22 - $t2) / 20" | bc) s (whole runs of 2 and 22 iterations: least $t2 s and $t22 s)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
