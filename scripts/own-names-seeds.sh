#!/usr/bin/env bash
# Runs the generated test of names the clean-ups meet over many seeds (as root);
# prints the command that reproduces the first seed that fails.
set -u
build=${BUILD:-build}
first=${1:-1}
count=${2:-1000}
for ((seed = first; seed < first + count; ++seed)); do
  if ! TESSARY_NAMES_SEED=$seed TESSARY_SOURCE_DIR=$PWD "$build/bin/dao_own_names_test" >/dev/null 2>&1; then
    echo "TESSARY_NAMES_SEED=$seed TESSARY_SOURCE_DIR=$PWD $build/bin/dao_own_names_test"
    exit 1
  fi
done
echo "$count seeds from $first passed"
