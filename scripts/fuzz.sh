#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) in build/fuzz and runs each for the given number of seconds
# (default 60). Any further arguments go to every libFuzzer run, e.g.
#   scripts/fuzz.sh 1800 -fork=4
# New inputs are kept in build/fuzz/corpus/<target>; the seeds in
# fuzz/corpus/<target> are only read. Each target's executions are
# reported, from libFuzzer's final statistics or, in fork mode, which prints
# none, from its last progress line ("#N: cov: ..."). Targets run side by
# side, as many as there are processors. The script ends with status 1 when
# a target found something (saved under build/fuzz/artifacts) or did not
# run; every target is run either way.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

# target name and the longest input worth trying for its format
targets=(
  "run_file 4096"
  "weight_file 16384"
  "pattern_file 8192"
  "result_file 8192"
  "csv 8192"
  "text_read 4096"
  "viewer_weights 16384"
  "settings 1024"
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets >/dev/null

mkdir -p build/fuzz/artifacts build/fuzz/logs
# Runs one target; its report goes to build/fuzz/logs/<target>.result, its
# first line "ok" or "fail".
run_target() {
  local target=$1 max_len=$2
  local work=build/fuzz/corpus/$target log=build/fuzz/logs/$target.log out=build/fuzz/logs/$target.result
  mkdir -p "$work"
  local result=0 runs
  build/fuzz/fuzz/"${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" "${extra[@]}" \
      "$work" "fuzz/corpus/$target" >"$log" 2>&1 || result=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then
    runs=$(sed -n 's/^#\([0-9][0-9]*\):\{0,1\}[[:space:]].*/\1/p' "$log" | tail -n 1)
  fi
  if [ -n "$(find build/fuzz/artifacts -name "$target-*" -newer "$out.start")" ] ||
      grep -q -e '^==[0-9]*==ERROR' -e 'check failed' "$log"; then
    { echo fail; echo "fuzz $target: FOUND a fault after ${runs:-?} runs; input in build/fuzz/artifacts, log $log:"
      tail -n 40 "$log"; } >"$out"
  elif [ "$result" -ne 0 ] || [ -z "$runs" ] || [ "$runs" -eq 0 ]; then
    { echo fail; echo "fuzz $target: did not run (status $result, ${runs:-no} runs counted); log $log:"
      tail -n 20 "$log"; } >"$out"
  else
    { echo ok; echo "fuzz $target: $runs runs in ${seconds}s, nothing found"; } >"$out"
  fi
}

# As many targets at once as there are processors (each fuzzes on one).
extra=("$@")
slots=$(nproc)
running=0
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  rm -f "build/fuzz/logs/$target.result"
  touch "build/fuzz/logs/$target.result.start"
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" "$max_len" &
  running=$((running + 1))
done
wait

status=0
for entry in "${targets[@]}"; do
  read -r target _ <<<"$entry"
  out=build/fuzz/logs/$target.result
  if [ -f "$out" ] && [ "$(head -n 1 "$out")" = ok ]; then
    tail -n +2 "$out" >&2
  else
    if [ -f "$out" ]; then tail -n +2 "$out" >&2; else echo "fuzz $target: no report" >&2; fi
    status=1
  fi
done
exit $status
