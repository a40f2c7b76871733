#!/usr/bin/env bash
# Start-up benchmark: time from exec to the page's start-up call, split into phases, and the
# memory of the loader with its WebKit processes, beside Debian chromium in --app mode on the same
# page, on a fresh HOME and warm. Uses $VEXMORA_LOADER, else build-test's or build's loader; pass
# --loader LABEL=PATH (repeatable) to compare builds in one run, --runs N, --acceleration-on.
# Runs under Xvfb and one D-Bus session bus of its own, started inside the display as a desktop
# session's bus is (the accessibility bus it starts finds the display; started outside, every
# GTK start waited for it); prints the figures and their ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
run=(dbus-run-session -- node bench/startup/startup_bench.mjs "$@")
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
exec "${run[@]}"
