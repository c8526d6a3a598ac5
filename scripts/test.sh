#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in an optimised build with
# assertions on (g++, the build scripts/run.sh uses too), and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), where every fuzz target under fuzz/ also runs briefly on
# its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

scripts/configure.sh build
cmake --build build
ctest --test-dir build --output-on-failure -j2

scripts/configure.sh build-asan
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j2
