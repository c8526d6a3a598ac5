#!/usr/bin/env bash
# Installs the package scripts/package.sh built, uses it from the PATH as a user would, and
# removes it again, checking that nothing it installed is left: scripts/check-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }

debs=(dist/quorvex_*.deb)
[ -f "${debs[0]}" ] || fail "no package in dist/ (scripts/package.sh builds it)"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./${debs[0]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t installed < <(dpkg -L quorvex)
[ "$(command -v quorvex-cli)" = /usr/bin/quorvex-cli ] || fail "quorvex-cli is not on the PATH"
quorvex-cli --version
quorvex --version
man -w quorvex-cli >/dev/null || fail "man does not find quorvex-cli's page"

# The quick scan from the PATH, in a fresh home: clean here, or what it found (never an error),
# then over a tree with the test file.
mkdir -p "$work/home" "$work/mac/Users/ana/Downloads"
status=0
HOME="$work/home" quorvex-cli scan quick --allow-access --no-update </dev/null || status=$?
[ "$status" -le 1 ] || fail "quorvex-cli scan quick --allow-access ended with $status"
printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$work/mac/Users/ana/Downloads/eicar.com"
status=0
HOME="$work/home" quorvex-cli --root "$work/mac" --home /Users/ana --allow-access scan quick --no-update \
  </dev/null || status=$?
[ "$status" = 1 ] || fail "the test file was not detected (exit $status)"

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive dpkg -r quorvex
left=()
for path in "${installed[@]}"; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then
    left+=("$path")
  fi
done
[ ${#left[@]} -eq 0 ] || fail "dpkg -r left: ${left[*]}"
echo "The package installs, runs from the PATH and is removed whole."
