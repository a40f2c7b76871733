#!/usr/bin/env bash
# Runs the commands-under-load benchmark through the real loader under Xvfb: how long commands
# wait while others hang, and what one huge argument object costs.
# Uses $VEXMORA_LOADER, else build-test/src/loader/vexmora (built with VEXMORA_AUTOMATION=ON).
# Arguments: [runtime workers, or "default"] [queued adapter sends, default 80]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" node bench/commands/commands_bench.mjs "$@"
fi
node bench/commands/commands_bench.mjs "$@"
