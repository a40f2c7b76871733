#!/usr/bin/env bash
# Fuzzes the manifest reader and the base64 decoder with libFuzzer (Debian clang) for a bounded time.
#   bench/fuzz-manifest.sh [SECONDS]   (default 120)
# Built with clang directly into build-fuzz/, apart from the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
out=build-fuzz
mkdir -p "$out/corpus" "$out/findings"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc bench/fuzz/manifest_fuzz.cpp src/bundle/manifest.cpp src/bundle/base64.cpp \
  -lcrypto -o "$out/manifest_fuzz"

# Seeds: both manifest forms, a signature-sized base64 text.
printf '{\n  "version": "1.7.0",\n  "min_loader": "0.2.0",\n  "files": {"index.html": "ab", "js/app.js": "cd"}\n}\n' \
  >"$out/corpus/seed-object"
printf '["1.8.0", null, {"a": "1", "a": "2", "\\u00e9": "3"}]' >"$out/corpus/seed-array"
printf '{"x": [1, {"y": null}, -2.5e3, true], "files": {}, "version": "1"}' >"$out/corpus/seed-extra"
head -c 64 /dev/zero | base64 -w0 >"$out/corpus/seed-base64"
printf 'Zm8=' >"$out/corpus/seed-base64-pad"

cat >"$out/json.dict" <<'DICT'
"\"version\""
"\"min_loader\""
"\"files\""
"null"
"true"
"\\u"
"\\ud83d\\ude97"
"=="
"\xef\xbb\xbf"
DICT

"$out/manifest_fuzz" "$out/corpus" -dict="$out/json.dict" -max_total_time="$seconds" \
  -max_len=4096 -artifact_prefix="$out/findings/" -print_final_stats=1 2>&1 | tail -25
echo "findings: $(find "$out/findings" -type f | wc -l) (in $out/findings)"
