#!/usr/bin/env bash
# Installs every Debian and npm package that building, running and testing Vexmora needs.
# Idempotent; works as root or through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libbrotli-dev brotli libsecret-1-dev libgtest-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth dbus dbus-x11 gnome-keyring xdg-utils webkit2gtk-driver chromium
  fonts-inter python3-fonttools python3-brotli
  nodejs npm openssl curl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node may come from another repository than Debian's; accept any working node and npm.
if command -v node >/dev/null && command -v npm >/dev/null; then
  tmp=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || tmp+=("$p"); done
  missing=("${tmp[@]+"${tmp[@]}"}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages for the tests, exactly as locked; never a downloaded browser.
# npm ls fails when any locked package is missing or differs, e.g. a node_modules left by an older lock.
if ! npm ls --all >/dev/null 2>&1; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
