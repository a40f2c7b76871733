#!/usr/bin/env bash
# Builds and runs the bundle-load benchmark: load_stored_bundle beside sha256sum, and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DVEXMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_bundle >/dev/null
"$build/bench/bundle/bench_bundle"
