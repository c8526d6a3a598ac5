#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quorvex: a quick scan of your home folder in the
# terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quorvex-cli

exec build/src/cli/quorvex-cli scan quick --no-update "$@"
