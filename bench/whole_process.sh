#!/bin/sh
# Seconds per epoch of whole nettrain processes: for a shape
# inputs-hidden-outputs x patterns, random pattern and weight files, then
# runs of I1 and I2 iterations (each the least of REPS runs), and
# (t2 - t1) / (I2 - I1).
#
#     bench/whole_process.sh NETTRAIN NI NH NO NP [I1 I2 REPS]
# e.g. OMP_NUM_THREADS=1 bench/whole_process.sh build/release/trainer/nettrain 128 128 10 4096
set -eu
nettrain=$(realpath "$1")
ni=$2 nh=$3 no=$4 np=$5
i1=${6:-10} i2=${7:-110} reps=${8:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$ni" "$nh" "$no" "$np" <<'PY'
import random, sys
ni, nh, no, np_ = map(int, sys.argv[1:])
r = random.Random(7)
with open("p.pat", "w") as f:
    for p in range(np_):
        f.write(" ".join("%.4f" % r.random() for _ in range(ni + no)) + " %d\n" % p)
with open("w.wts", "w") as f:
    for fan_in, units in ((ni, nh), (nh, no)):
        s = 2 / fan_in ** 0.5
        for _ in range(units):
            f.write(" ".join("%.5f" % r.uniform(-s, s) for _ in range(fan_in + 1)) + "\n")
PY
least() {
    best=
    for r in $(seq "$reps"); do
        printf '1\nr.out e.out p.pat w.wts o.wts %s %s %s %s %s 0.00001 0.075\n' "$np" "$1" "$ni" "$nh" "$no" > x.run
        s=$(date +%s.%N); "$nettrain" -e10000 -d0 x.run </dev/null >/dev/null 2>&1; e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
t1=$(least "$i1"); t2=$(least "$i2")
echo "$ni-$nh-$no x $np ${OMP_NUM_THREADS:+OMP_NUM_THREADS=$OMP_NUM_THREADS }: $(echo "scale=6; ($t2 - $t1) / ($i2 - $i1)" | bc) s/epoch (load $(cut -d' ' -f1-3 /proc/loadavg))"
