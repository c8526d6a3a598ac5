#!/usr/bin/env bash
# Configures a build folder the way scripts/run.sh and scripts/test.sh both use it, so that one
# compiles what the other needs only once; ccache keeps the objects of earlier builds.
#   scripts/configure.sh build        optimised, assertions on, warnings as errors (g++)
#   scripts/configure.sh build-asan   AddressSanitizer and UndefinedBehaviorSanitizer, fuzz targets (clang)
set -euo pipefail
cd "$(dirname "$0")/.."

options=(-G Ninja -DQUORVEX_WERROR=ON)
if command -v ccache >/dev/null 2>&1; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

case "${1:?usage: scripts/configure.sh build|build-asan}" in
  build)
    cmake -S . -B build "${options[@]}" -DQUORVEX_ASSERTIONS=ON >/dev/null ;;
  build-asan)
    CC=clang CXX=clang++ cmake -S . -B build-asan "${options[@]}" -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_SANITIZE=ON \
      -DQUORVEX_BUILD_BENCH=OFF -DQUORVEX_FUZZ=ON >/dev/null ;;
  *)
    echo "usage: scripts/configure.sh build|build-asan" >&2
    exit 2 ;;
esac
