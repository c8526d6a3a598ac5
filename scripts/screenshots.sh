#!/usr/bin/env bash
# Takes screenshots of the main window in every state it has and of each secondary window, at
# 100% and 200%, on Xvfb, from a prepared temporary home, each file named after its state:
# scripts/screenshots.sh OUTDIR
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:?usage: scripts/screenshots.sh OUTDIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

scripts/install-deps.sh
scripts/configure.sh build
cmake --build build --target quorvex-screenshots

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
for scale in 1 2; do
  HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
    xvfb-run -a -s "-screen 0 2400x1600x24" build/tools/screenshots/quorvex-screenshots "$out" "@${scale}x"
done
ls "$out"
