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

# On a fresh desktop the package manager is often busy (automatic updates at boot). Every apt
# call waits up to this long for its locks instead of failing at once.
APT_LOCK_WAIT=300  # seconds
APT_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock)

# True while some process holds a lock on file $1 the way apt and dpkg lock (fcntl), read from
# /proc/locks, which needs neither root nor extra tools.
lock_held() {
  local major minor inode
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  grep -q " $(printf '%02x:%02x' "$major" "$minor"):$inode " /proc/locks 2>/dev/null
}

# Waits while another program holds one of apt's locks, saying so on the terminal. apt's own
# DPkg::Lock::Timeout (kept for a lock taken just after this check) covers only the dpkg locks:
# "apt-get update" still fails at once on the lists lock.
wait_for_package_manager() {
  local lock start=$SECONDS said=""
  for lock in "${APT_LOCKS[@]}"; do
    while lock_held "$lock" && [ $((SECONDS - start)) -lt "$APT_LOCK_WAIT" ]; do
      if [ -z "$said" ]; then
        echo "The package manager is busy (another program holds $lock); waiting up to $((APT_LOCK_WAIT / 60)) minutes for it to finish..."
        said=yes
      fi
      sleep 2
    done
  done
  [ -n "$said" ] || return 0
  if [ $((SECONDS - start)) -lt "$APT_LOCK_WAIT" ]; then
    echo "The package manager is free after $((SECONDS - start)) s; going on."
  else
    echo "The package manager is still busy after $((APT_LOCK_WAIT / 60)) minutes; trying anyway."
  fi
}

apt_get() {
  wait_for_package_manager
  $SUDO apt-get -o DPkg::Lock::Timeout="$APT_LOCK_WAIT" "$@"
}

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
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages for the tests, exactly as locked; never a downloaded browser.
# npm ls fails when any locked package is missing or differs, e.g. a node_modules left by an older lock.
if ! npm ls --all >/dev/null 2>&1; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
