#!/usr/bin/env bash
# Installs every Debian package Quorvex needs to build, test and run, and the packages named as
# arguments (scripts/package.sh: what building the package takes); only what is missing.
set -euo pipefail

packages=(
  build-essential g++ clang libclang-rt-14-dev cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libssl-dev libicu-dev libxml2-dev libplist-dev libarchive-dev libqt6sql6-sqlite libyara-dev yara
  clamav clamav-daemon clamdscan clamav-testfiles zip
  xvfb xauth
  python3 strace e2fsprogs dbus-daemon systemd
  desktop-file-utils appstream man-db zsh
  "$@"
)

# Hyperscan is built for amd64 only; elsewhere its portable fork vectorscan stands in.
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=(libhyperscan-dev)
else
  packages+=(libvectorscan-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  exit 1
fi

# sudo drops the caller's environment: the setting that keeps debconf from asking goes on its line.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
