#!/usr/bin/env bash
# Runs each fuzz target for a bounded time: run.sh BUILD_DIR [SECONDS]
# New inputs go to BUILD_DIR/fuzz-corpus; the seeds in tests/fuzz/corpus are
# only read. A finding fails the run and leaves its input in BUILD_DIR.
set -euo pipefail
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
declare -A max_len=([header]=16384 [command]=20000)
for kind in header command; do
  work="$build/fuzz-corpus/$kind"
  log="$build/fuzz-$kind.log"
  mkdir -p "$work"
  echo "fuzz $kind: ${seconds}s"
  # A hang is a finding too: no single input may take 10 s.
  if ! (cd "$build" && "tests/fuzz/plenart-fuzz-$kind" -max_total_time="$seconds" -timeout=10 \
          -rss_limit_mb=2048 -max_len="${max_len[$kind]}" -print_final_stats=1 \
          "fuzz-corpus/$kind" "$here/corpus/$kind") >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz $kind: FINDING (input and log in $build)" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
done
