#!/bin/sh
# Many runs at once: N copies of the digits example (examples/digits,
# "nettrain -e10 -d0.002 digits.run", as the README runs it) started
# together, each in its own directory; prints the wall time until the last
# one ends, with the load average before.
#
#     bench/sweep.sh NETTRAIN [N] [ENV...]    e.g. bench/sweep.sh build/release/trainer/nettrain 15 OMP_NUM_THREADS=1
set -eu
nettrain=$(realpath "$1")
n=${2:-15}
shift; [ $# -gt 0 ] && shift
examples=$(cd "$(dirname "$0")/../examples/digits" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq "$n"); do
    cp -r "$examples" "$work/$i"
done
load=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date +%s.%N)
for i in $(seq "$n"); do
    (cd "$work/$i" && env "$@" "$nettrain" -e10 -d0.002 digits.run </dev/null >/dev/null 2>&1) &
done
wait
end=$(date +%s.%N)
echo "$n runs $* : $(echo "$end - $start" | bc) s (load before: $load)"
