#!/usr/bin/env bash
# Runs the ELM327 session benchmark: overhead per command and replies parsed per second.
set -euo pipefail
cd "$(dirname "$0")/.."
node bench/session/session_bench.mjs "$@"
