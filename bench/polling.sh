#!/usr/bin/env bash
# Runs the polling-loop benchmark: live updates per second against the fake adapter at a fixed latency.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/polling/polling_bench.mjs "$@"
