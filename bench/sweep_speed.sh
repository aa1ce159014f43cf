#!/bin/sh
# A sweep of 27 jobs on the digits example through netsweep (GNU parallel,
# one thread a job, as many at a time as there are processors) against
# one of its jobs alone at one thread, and GNU parallel's own start-up.
# Every job does the same work: 64-32-10, the same eta and alpha, ITER
# iterations with no error goal (-d0), 27 seeds, chosen on the held-out
# file as a validation file (-k0), so that the whole command also trains the
# chosen setting's 27 final jobs.
#
#     bench/sweep_speed.sh BUILD [ITER]     e.g. bench/sweep_speed.sh build/release 1000
set -eu
build=$(realpath "$1")
iterations=${2:-1000}
examples=$(cd "$(dirname "$0")/../examples/digits" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$examples" "$work/digits"
cd "$work"
PATH=$build/trainer:$build/sweep:$PATH
export PATH
sweep="netsweep -k0 -tdigits/digits-train.pat -vdigits/digits-test.pat -Tdigits/digits-test.pat -l64,10 -e0.002 -a0.5 -h32 -s27 -i$iterations -d0 digits"

seconds() {
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# One job alone: the first line of jobs.txt, three times, the least.
netsweep -n -k0 -tdigits/digits-train.pat -vdigits/digits-test.pat -Tdigits/digits-test.pat -l64,10 -e0.002 -a0.5 -h32 -s27 -i"$iterations" -d0 \
    -oalone digits >/dev/null
job=$(head -1 alone/jobs.txt)
one=
for i in 1 2 3; do
    t=$(cd alone && seconds sh -c "$job")
    if [ -z "$one" ] || [ "$(echo "$t < $one" | bc)" -eq 1 ]; then one=$t; fi
done
startup=$(seconds parallel -j1 true ::: x)
load=$(cut -d' ' -f1-3 /proc/loadavg)
all=$(seconds $sweep)
n=$(nproc)
echo "nproc $n, load before the sweep $load"
echo "command: $sweep"
echo "one job alone at one thread (least of 3): $one s"
echo "27 jobs through netsweep: $all s = $(echo "scale=2; $all / $one" | bc) x one job" \
     "(27/nproc = $(echo "scale=2; 27 / $n" | bc); whole rounds of nproc: $(( (27 + n - 1) / n )))"
echo "parallel -j1 true ::: x (its start-up): $startup s"
# The same command again: every job finished, so only the checks, the
# table and the plot.
again=$(seconds $sweep)
echo "the same command again, nothing to run (checks, table, plot): $again s"
# From parallel's job log: how long the jobs took among each other, and
# the time from the first start to the last end.
awk -F'\t' 'NR > 1 { s = $3 + 0; r = $4 + 0; n++; sum += r; if (r > max) max = r;
                      if (first == "" || s < first) first = s; if (s + r > last) last = s + r }
             END { printf "jobs in the sweep: mean %.3f s, longest %.3f s; first start to last end %.3f s\n",
                   sum / n, max, last - first }' digits/sweep/joblog
