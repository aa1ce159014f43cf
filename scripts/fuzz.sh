#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) in build/fuzz and runs each for the given number of seconds
# (default 60). Any further arguments go to every libFuzzer run, e.g.
#   scripts/fuzz.sh 1800 -fork=4
# New inputs are kept in build/fuzz/corpus/<target>; the seeds in
# fuzz/corpus/<target> are only read. Each target's executions are
# reported, from libFuzzer's final statistics or, in fork mode, which prints
# none, from its last progress line ("#N: cov: ..."). The script ends with
# status 1 when a target found something (saved under build/fuzz/artifacts)
# or did not run; every target is run either way.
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
  "text_read 4096"
  "viewer_weights 16384"
  "settings 1024"
)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets >/dev/null

mkdir -p build/fuzz/artifacts build/fuzz/logs
status=0
for entry in "${targets[@]}"; do
  read -r target max_len <<<"$entry"
  work=build/fuzz/corpus/$target
  log=build/fuzz/logs/$target.log
  mkdir -p "$work"
  before=$(find build/fuzz/artifacts -name "$target-*" | wc -l)
  result=0
  build/fuzz/fuzz/"${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" "$@" \
      "$work" "fuzz/corpus/$target" >"$log" 2>&1 || result=$?
  after=$(find build/fuzz/artifacts -name "$target-*" | wc -l)
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  if [ -z "$runs" ]; then
    runs=$(sed -n 's/^#\([0-9][0-9]*\):\{0,1\}[[:space:]].*/\1/p' "$log" | tail -n 1)
  fi
  if [ "$after" -gt "$before" ] || grep -q -e '^==[0-9]*==ERROR' -e 'check failed' "$log"; then
    echo "fuzz $target: FOUND a fault after ${runs:-?} runs; input in build/fuzz/artifacts, log $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  elif [ "$result" -ne 0 ] || [ -z "$runs" ] || [ "$runs" -eq 0 ]; then
    echo "fuzz $target: did not run (status $result, ${runs:-no} runs counted); log $log:" >&2
    tail -n 20 "$log" >&2
    status=1
  else
    echo "fuzz $target: $runs runs in ${seconds}s, nothing found" >&2
  fi
done
exit $status
