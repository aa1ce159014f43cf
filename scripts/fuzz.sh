#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) in build/fuzz and runs each for the given number of seconds
# (default 60). Any further arguments go to every libFuzzer run, e.g.
#   scripts/fuzz.sh 1800 -fork=4
# New inputs are kept in build/fuzz/corpus/<target>; the seeds in
# fuzz/corpus/<target> are only read. A finding is saved under
# build/fuzz/artifacts and ends the script with status 1.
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
  if build/fuzz/fuzz/"${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" "$@" \
      "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    echo "fuzz $target: ${runs:-?} runs in ${seconds}s, nothing found" >&2
  else
    echo "fuzz $target: FOUND a fault; input in build/fuzz/artifacts, log $log:" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
