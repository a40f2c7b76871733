#!/usr/bin/env bash
# Runs the polling-loop benchmark: live updates per second against the fake adapter at a fixed
# latency; with --loader LABEL=PATH (repeatable, an automation build), also through the real loader
# over WiFi. Runs under Xvfb and a D-Bus session bus of its own when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
run=(dbus-run-session -- node bench/polling/polling_bench.mjs "$@")
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
exec "${run[@]}"
