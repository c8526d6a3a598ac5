#!/usr/bin/env bash
# Builds the Debian package with the distribution's tools and leaves it in dist/:
#   scripts/package.sh               compiles the programs afresh  ->  dist/quorvex_VERSION_ARCH.deb
#   scripts/package.sh --from build  packages the programs the build folder "build" compiled and
#                                    scripts/test.sh tested (scripts/configure.sh gives it the
#                                    package's hardened flags), without compiling them again
# The package is made in a temporary copy of the sources, so nothing is written beside the
# project folder; the package's tests are the project's own (scripts/test.sh) and are not run again.
set -euo pipefail
cd "$(dirname "$0")/.."

prebuilt=
case "${1:-}" in
  "") ;;
  --from)
    prebuilt=$(realpath "${2:?usage: scripts/package.sh [--from BUILD]}")
    cache="$prebuilt/CMakeCache.txt"
    [ -f "$cache" ] || { echo "scripts/package.sh: $prebuilt is not a configured build folder" >&2; exit 2; }
    if grep -q '^QUORVEX_SANITIZE:BOOL=ON' "$cache"; then
      echo "scripts/package.sh: $prebuilt is a sanitizer build; package the optimised one (build)" >&2
      exit 2
    fi
    # A dry run lists what is out of date (it always lists the check of the source globs).
    if ninja -C "$prebuilt" -n 2>/dev/null | grep -v -e '^ninja: ' -e 'Re-checking globbed' -e 'Re-running CMake' |
      grep -q .; then
      echo "scripts/package.sh: $prebuilt is not up to date; run cmake --build $prebuilt first" >&2
      exit 2
    fi ;;
  *)
    echo "usage: scripts/package.sh [--from BUILD]" >&2
    exit 2 ;;
esac

scripts/install-deps.sh debhelper dpkg-dev build-essential
dpkg-checkbuilddeps

version=$(dpkg-parsechangelog -S Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="$work/quorvex-$version"
mkdir "$source"
tar --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./obj-\* -cf - . | tar -C "$source" -xf -

(cd "$source" && QUORVEX_PREBUILT="$prebuilt" DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc)

mkdir -p dist
rm -f dist/quorvex_*.deb
mv "$work"/quorvex_"$version"_*.deb dist/
ls dist/quorvex_"$version"_*.deb
