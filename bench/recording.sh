#!/usr/bin/env bash
# Recording benchmark: memory kept per recorded row of every reading of the demo van, for the
# page's recording beside the earlier layout (in node, with forced garbage collection); with
# --loader LABEL=PATH (repeatable, an automation build), also the memory growth per row through
# the real loader. Options: --rows N, --record-s S, --idle-s S, --interval-s S, --engine-rows N.
# With a loader it runs under Xvfb and a D-Bus session bus of its own when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
run=(node --expose-gc bench/recording/recording_bench.mjs "$@")
if [[ " $* " == *" --loader"* ]]; then
  run=(dbus-run-session -- "${run[@]}")
  if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
  fi
fi
exec "${run[@]}"
