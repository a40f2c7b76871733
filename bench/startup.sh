#!/usr/bin/env bash
# Start-up benchmark: time from exec to the page's first command call and the memory of the
# loader with its WebKit processes (hardware acceleration as by default, and off), beside Debian
# chromium in --app mode on the same page. Uses $VEXMORA_LOADER, else build-test's or build's loader.
# Runs under Xvfb and one D-Bus session bus of its own; prints the figures and their ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
run=(node bench/startup/startup_bench.mjs "$@")
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}")
fi
exec dbus-run-session -- "${run[@]}"
