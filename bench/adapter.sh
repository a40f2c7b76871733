#!/usr/bin/env bash
# Builds and runs the adapter benchmark: adapter_transact beside a bare socket client, and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DVEXMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_adapter >/dev/null
"$build/bench/adapter/bench_adapter"
