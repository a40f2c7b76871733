#!/usr/bin/env bash
# Builds and runs the file-server benchmark: the stored page bundle served through the kvq
# file server beside sha256sum over the same files, and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DVEXMORA_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_serve >/dev/null
"$build/bench/serve/bench_serve"
