#!/usr/bin/env bash
# Save benchmark: the time of "save_text" for a long recording's CSV beside the page's own time to
# build it, through the real loader under Xvfb. Uses $VEXMORA_LOADER, else build-test's (built
# with VEXMORA_AUTOMATION=ON); --loader LABEL=PATH (repeatable) compares builds, --rows N,
# --runs N, --cpu N (one CPU), --busy N (a slow machine).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" node bench/save/save_bench.mjs "$@"
fi
node bench/save/save_bench.mjs "$@"
