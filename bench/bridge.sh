#!/usr/bin/env bash
# Runs the bridge benchmark: command round trips per second through the real loader under Xvfb.
# Uses $VEXMORA_LOADER, else build-test/src/loader/vexmora (built with VEXMORA_AUTOMATION=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" node bench/bridge/bridge_bench.mjs "$@"
fi
node bench/bridge/bridge_bench.mjs "$@"
