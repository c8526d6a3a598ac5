#!/usr/bin/env bash
# Builds the Debian package with the distribution's tools and leaves it in dist/:
# scripts/package.sh  ->  dist/quorvex_VERSION_ARCH.deb
# The build runs in a temporary copy of the sources, so nothing is written beside the project
# folder; the package's tests are the project's own (scripts/test.sh) and are not run again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh debhelper dpkg-dev build-essential
dpkg-checkbuilddeps

version=$(dpkg-parsechangelog -S Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source="$work/quorvex-$version"
mkdir "$source"
tar --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./obj-\* -cf - . | tar -C "$source" -xf -

(cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc)

mkdir -p dist
rm -f dist/quorvex_*.deb
mv "$work"/quorvex_"$version"_*.deb dist/
ls dist/quorvex_"$version"_*.deb
