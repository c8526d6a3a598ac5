#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvex: the desktop application where there is a
# display, else a quick scan of your home folder in the terminal (arguments go to quorvex-cli's
# quick scan then, e.g. --allow-access). It builds in build/, as scripts/test.sh does, so the
# tests afterwards compile only themselves.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/configure.sh build

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QUORVEX_TERMINAL:-}" != 1 ]; then
  cmake --build build --target quorvex
  exec build/src/app/quorvex
fi

cmake --build build --target quorvex-cli
exec build/src/cli/quorvex-cli scan quick --no-update "$@"
