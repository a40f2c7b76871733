#!/usr/bin/env bash
# Runs the connect-time benchmark: the page connecting to the fake adapter through the real loader
# over WiFi and over a pty, with --loader LABEL=PATH (repeatable, an automation build). Runs under
# Xvfb and a D-Bus session bus of its own when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
run=(dbus-run-session -- node bench/connect/connect_bench.mjs "$@")
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
exec "${run[@]}"
