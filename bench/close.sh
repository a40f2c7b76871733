#!/usr/bin/env bash
# Close benchmark: time from the window manager's close message to the loader's exit, with no
# recording and with a recording of the demo van of --rows rows saved first, through the real
# loader under Xvfb. Uses $VEXMORA_LOADER, else build-test's (built with VEXMORA_AUTOMATION=ON);
# --loader LABEL=PATH (repeatable) compares builds, --runs N, --busy N (a slow machine).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" node bench/close/close_bench.mjs "$@"
fi
node bench/close/close_bench.mjs "$@"
