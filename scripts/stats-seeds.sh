#!/usr/bin/env bash
# Runs the generated test of statistics collection over many seeds; prints
# the command that reproduces the first seed that fails.
set -u
build=${BUILD:-build}
first=${1:-1}
count=${2:-1000}
for ((seed = first; seed < first + count; ++seed)); do
  if ! TESSARY_STATS_SEED=$seed QT_QPA_PLATFORM=offscreen "$build/bin/project_test_stats_generated" >/dev/null 2>&1; then
    echo "TESSARY_STATS_SEED=$seed QT_QPA_PLATFORM=offscreen $build/bin/project_test_stats_generated"
    exit 1
  fi
done
echo "$count seeds from $first passed"
