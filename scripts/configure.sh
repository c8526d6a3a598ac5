#!/usr/bin/env bash
# Configures a build folder the way scripts/run.sh and scripts/test.sh both use it, so that one
# compiles what the other needs only once; ccache keeps the objects of earlier builds.
#   scripts/configure.sh build        optimised (-O2), assertions on, warnings as errors (g++), with the
#                                     Debian package's hardened flags and, like the package, no debug
#                                     information: scripts/package.sh --from build packages exactly
#                                     what the tests ran
#   scripts/configure.sh build-asan   AddressSanitizer and UndefinedBehaviorSanitizer, fuzz targets
#                                     (clang); line tables only, which is what the sanitizers' reports
#                                     need (full debug information: CXXFLAGS=-g at the first configure)
set -euo pipefail
cd "$(dirname "$0")/.."

options=(-G Ninja -DQUORVEX_WERROR=ON)
if command -v ccache >/dev/null 2>&1; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

case "${1:?usage: scripts/configure.sh build|build-asan}" in
  build)
    flags=()
    if command -v dpkg-buildflags >/dev/null 2>&1; then
      export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
      flags=(-DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
             -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)")
    fi
    cmake -S . -B build "${options[@]}" "${flags[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DQUORVEX_ASSERTIONS=ON >/dev/null ;;
  build-asan)
    CC=clang CXX=clang++ cmake -S . -B build-asan "${options[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DQUORVEX_SANITIZE=ON \
      -DQUORVEX_BUILD_BENCH=OFF -DQUORVEX_FUZZ=ON >/dev/null ;;
  *)
    echo "usage: scripts/configure.sh build|build-asan" >&2
    exit 2 ;;
esac
