#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in an optimised build with
# assertions on (g++), and once under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# where the fuzz targets of the rule loader and the container decryptor also run briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build -G Ninja -DQUORVEX_WERROR=ON -DQUORVEX_ASSERTIONS=ON
cmake --build build
ctest --test-dir build --output-on-failure

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_SANITIZE=ON \
  -DQUORVEX_WERROR=ON -DQUORVEX_BUILD_BENCH=OFF -DQUORVEX_FUZZ=ON
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure
