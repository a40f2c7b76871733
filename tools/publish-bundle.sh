#!/usr/bin/env bash
# Bundle publisher: writes manifest.json (every file's SHA-256) and manifest.sig (Ed25519) for a folder.
#
#   tools/publish-bundle.sh [--min-loader VERSION] FOLDER VERSION PRIVATE_KEY_PEM
#
# manifest.json is the object form with "files" in byte order and lowercase digests;
# manifest.sig is the base64 Ed25519 signature of manifest.json's exact bytes.
set -euo pipefail
export LC_ALL=C

usage() { echo "usage: $0 [--min-loader VERSION] FOLDER VERSION PRIVATE_KEY_PEM" >&2; exit 2; }
die() { echo "publish-bundle: $*" >&2; exit 1; }

min_loader=""
if [ "${1:-}" = "--min-loader" ]; then
  [ $# -ge 2 ] || usage
  min_loader="$2"
  shift 2
fi
[ $# -eq 3 ] || usage
folder="$1" version="$2" key="$3"

version_rule='^[0-9.]{1,19}$'
[[ "$version" =~ $version_rule && "$version" == *[0-9]* ]] || die "not a version: $version"
if [ -n "$min_loader" ]; then
  [[ "$min_loader" =~ $version_rule && "$min_loader" == *[0-9]* ]] || die "not a version: $min_loader"
fi
[ -d "$folder" ] || die "not a folder: $folder"
[ -r "$key" ] || die "cannot read the private key: $key"

key=$(realpath -- "$key")
cd "$folder"

# Only plain files and folders: a link or a device would publish something the loader never reads.
odd=$(find . -mindepth 1 ! -type f ! -type d -print -quit)
[ -z "$odd" ] || die "not a plain file: ${odd#./}"

mapfile -t names < <(find . -type f ! -path ./manifest.json ! -path ./manifest.sig -printf '%P\n' | sort)
name_rule='^[A-Za-z0-9._/-]+$'
for name in "${names[@]}"; do
  [[ "$name" =~ $name_rule && "$name" != *..* && "$name" != /* ]] || die "file name not allowed: $name"
done

manifest=$(mktemp manifest.json.XXXXXX)
signature=$(mktemp manifest.sig.XXXXXX)
trap 'rm -f "$manifest" "$signature"' EXIT

{
  printf '{\n  "version": "%s",\n' "$version"
  [ -z "$min_loader" ] || printf '  "min_loader": "%s",\n' "$min_loader"
  printf '  "files": {'
  separator=$'\n'
  for name in "${names[@]}"; do
    digest=$(sha256sum -b -- "$name")
    printf '%s    "%s": "%s"' "$separator" "$name" "${digest%% *}"
    separator=$',\n'
  done
  [ "${#names[@]}" -eq 0 ] && printf '}\n}\n' || printf '\n  }\n}\n'
} >"$manifest"

openssl pkeyutl -sign -rawin -inkey "$key" -in "$manifest" | base64 -w0 >"$signature" \
  || die "signing failed"
[ "$(wc -c <"$signature")" -eq 88 ] || die "the key is not an Ed25519 private key"

chmod 644 "$manifest" "$signature"
mv -f "$manifest" manifest.json
mv -f "$signature" manifest.sig
trap - EXIT
echo "publish-bundle: $version, ${#names[@]} files" >&2
