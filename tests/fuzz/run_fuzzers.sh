#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, side by side.
# Each keeps a growing corpus in the build directory, started from the seeds
# in tests/fuzz/corpus/<target>/; a failing input is kept in
# <build>/fuzz-artifacts/ and the run fails.
# Usage: run_fuzzers.sh <fuzz build dir> <seconds per target>
set -uo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
targets=(key_decoder line_editor whole_run telnet_input application_reader web_input proxy_header)

mkdir -p "$build/fuzz-artifacts"
pids=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  cp -n "$here/corpus/$target"/* "$corpus/" 2>/dev/null || true
  "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" "$corpus" \
    >"$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done

failed=0
passed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-$target.log" | grep -o '[0-9]*$')
    passed=$((passed + 1))
    echo "fuzz $target: ${runs:-?} inputs in ${seconds}s, no failure"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FAILED, log $build/fuzz-$target.log:"
    grep -v '^#' "$build/fuzz-$target.log" | tail -40
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
