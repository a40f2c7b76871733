#!/usr/bin/env bash
# Builds and runs the adapter benchmarks: adapter_transact beside a bare socket client and their
# ratio, and the connect time of a quick adapter over WiFi and over a serial port.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DVEXMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_adapter bench_connect >/dev/null
"$build/bench/adapter/bench_adapter"
echo
"$build/bench/adapter/bench_connect"
