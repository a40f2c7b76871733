#!/usr/bin/env bash
# Runs one end-to-end test again and again through the real loader under Xvfb, to show that it
# passes every time: prints each run's outcome and time, then how many passed. Stops at the first
# failure (its output is kept in $VEXMORA_TEST_ARTIFACTS, else /tmp) and exits non-zero.
#   bench/repeat-test.sh [--runs N] [FILE NAME-PATTERN]
# Default: 20 runs of "closing just after Stop waits for every save Stop started" in
# tests/e2e/recording-close-loader.test.js. Uses $VEXMORA_LOADER, else build-test's (built with
# VEXMORA_AUTOMATION=ON). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=20
if [ "${1:-}" = "--runs" ]; then
  runs="$2"
  shift 2
fi
file="${1:-tests/e2e/recording-close-loader.test.js}"
pattern="${2:-closing just after Stop waits for every save Stop started}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" --runs "$runs" "$file" "$pattern"
fi
out="${VEXMORA_TEST_ARTIFACTS:-/tmp}/repeat-test.log"
echo "$runs runs of \"$pattern\" ($file)"
for ((run = 1; run <= runs; run++)); do
  start=$(date +%s%N)
  if ! node --test --test-concurrency=1 --test-force-exit --test-name-pattern="$pattern" "$file" >"$out" 2>&1 ||
    ! grep -q '^# pass [1-9]' "$out"; then
    echo "run $run: FAILED (output in $out)"
    echo "passed $((run - 1)) of $runs before the failure"
    exit 1
  fi
  echo "run $run: passed in $((($(date +%s%N) - start) / 1000000)) ms"
done
echo "passed $runs of $runs"
