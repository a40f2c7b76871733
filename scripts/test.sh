#!/usr/bin/env bash
# Installs what the tests need, builds the test configuration and runs every test layer:
# lint (ESLint, Prettier), C++ units and I/O tests (CTest), page modules (node --test), and end-to-end
# tests (browser preview in Debian chromium; the real loader under Xvfb).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh || exit 1

# A key pair made for this test build only; the release key's private half is never here.
build="$root/build-test"
keys="$build/keys"
mkdir -p "$keys"
if [ ! -f "$keys/manifest-test.pem" ]; then
  openssl genpkey -algorithm ed25519 -out "$keys/manifest-test.pem" || exit 1
fi
pub=$(openssl pkey -in "$keys/manifest-test.pem" -pubout -outform DER | tail -c 32 | base64)
export VEXMORA_TEST_PRIVATE_KEY="$keys/manifest-test.pem"
export VEXMORA_TEST_PUBLIC_KEY="$pub"
export VEXMORA_BUILD_DIR="$build"
export VEXMORA_LOADER="$build/src/loader/vexmora"
export VEXMORA_TEST_ARTIFACTS="$root/artifacts"
mkdir -p "$VEXMORA_TEST_ARTIFACTS"

bash scripts/build.sh "$build" -DVEXMORA_MANIFEST_PUBLIC_KEY="$pub" -DVEXMORA_AUTOMATION=ON \
  -DVEXMORA_UPDATE_URL="http://127.0.0.1:9/channel/stable/" -DVEXMORA_API_BASE="http://127.0.0.1:9" || exit 1

failed=()
run_layer() {
  local name="$1"; shift
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

run_layer "lint" npm run --silent lint
run_layer "C++ tests" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
mapfile -t js_tests < <(find tests/js -name '*.test.js' | sort)
if [ "${#js_tests[@]}" -gt 0 ]; then
  run_layer "page module tests" node --test "${js_tests[@]}"
fi
mapfile -t e2e_tests < <(find tests/e2e -name '*.test.js' | sort)
if [ "${#e2e_tests[@]}" -gt 0 ]; then
  run_layer "end-to-end tests" xvfb-run -a -s "-screen 0 1600x1000x24" \
    node --test --test-concurrency=1 --test-force-exit "${e2e_tests[@]}"
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED layers: ${failed[*]}"
  exit 1
fi
echo "All test layers passed."
