#!/usr/bin/env bash
# Runs the generated cases of rows found again by a table's key (the database
# layer's record sets, and the grid, marks and classification run over a
# project) with random seeds, several programs at a time, until the time is
# up; prints each failing case as a command that runs it again, and the
# smallest case that fails the same way. Cases of known faults not fixed yet
# are left out unless --known is given.
#
#   scripts/keys-fuzz.sh [--minutes N] [--jobs N] [--cases N] [--known] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=10 jobs=4 cases=200 known=0 build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --cases) cases=$2; shift ;;
    --known) known=1 ;;
    --build) build=$2; shift ;;
    *) echo "usage: $0 [--minutes N] [--jobs N] [--cases N] [--known] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done
build=$(cd "$build" && pwd)
programs=("$build/bin/dao_keys_oracle_test" "$build/bin/browse_test_keys_oracle")
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "$p is not built: cmake --build $build" >&2; exit 2; }
done
logs=$(mktemp -d "${TMPDIR:-/tmp}/keys-fuzz.XXXXXX")
export QT_QPA_PLATFORM=offscreen TESSARY_CLASSES="$build/classes.reg" TESSARY_REGISTRY="$build/test-user.reg" \
       TESSARY_SOURCE_DIR="$PWD" TESSARY_BINARY_DIR="$build" KEYS_KNOWN=$known KEYS_SHRINK_SECONDS=30

# One batch: $cases cases of a random seed on one of the programs; its failures printed.
batch() {
  local program=${programs[$((RANDOM % ${#programs[@]}))]}
  local seed=$(( ($(od -An -N4 -tu4 /dev/urandom) % 4000000000) + 1 ))
  local log="$logs/$(basename "$program")-$seed.log"
  KEYS_SEED=$seed KEYS_FIRST=0 KEYS_CASES=$cases "$program" --gtest_filter='*Environment*' >"$log" 2>&1 || true
  # The failure as the runner wrote it: the case, its violations, the two commands.
  awk '/^case [0-9]+ of seed [0-9]+:/ {on = 1} /^KEYS_FAILED/ {on = 0} on' "$log"
  echo "ran $cases cases of seed $seed on $(basename "$program"): $(grep -c '^KEYS_FAILED' "$log" || true) failed" >&2
}

end=$(( $(date +%s) + minutes * 60 ))
batches=0
while [ "$(date +%s)" -lt "$end" ]; do
  for ((j = 0; j < jobs; ++j)); do batch & done
  wait
  batches=$((batches + jobs))
done
shopt -s nullglob
all=("$logs"/*.log)
failed=0
[ ${#all[@]} -gt 0 ] && failed=$(cat "${all[@]}" | grep -c '^KEYS_FAILED' || true)
echo "keys-fuzz: $((batches * cases)) cases in $batches batches, $failed failed; logs in $logs" >&2
if [ ${#all[@]} -gt 0 ]; then
  grep -h '^KEYS_FAILED' "${all[@]}" | sed 's/.* case=[0-9]* //' | sort | uniq -c | sort -rn >&2 || true
  grep -h '^left out' "${all[@]}" | sed 's/^[^:]*: [0-9]* cases of /left out: /' | sort | uniq -c >&2 || true
fi
[ "$failed" -eq 0 ]
