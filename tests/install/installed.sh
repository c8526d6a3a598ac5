#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a desktop and a user would: the
# programs run from there with their data found beside them, the desktop entry and metadata
# pass their validators, the manual pages render without warnings and the completions know
# every command.  installed.sh BUILD_DIR VERSION APP_ID ZSH_COMPLETION_DIR
set -euo pipefail
build=$1 version=$2 app_id=$3 zsh_folder=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# Nothing of the build or the test run tells the programs where their data is.
unset QUORVEX_DATA_DIR QUORVEX_ROOT QUORVEX_HOME DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

for file in bin/quorvex bin/quorvex-cli bin/quorvex-dbtool \
    share/quorvex/malware.db share/quorvex/live.db share/quorvex/certs.db share/quorvex/bundle.db \
    share/quorvex/hash.check share/quorvex/main.cud share/quorvex/daily.cud \
    "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
    "share/icons/hicolor/scalable/apps/$app_id.svg" \
    share/man/man1/quorvex.1 share/man/man1/quorvex-cli.1 share/man/man1/quorvex-dbtool.1 \
    share/bash-completion/completions/quorvex-cli "$zsh_folder/_quorvex-cli"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG image"
done

# The versions, and the window's answers without a display.
[ "$("$prefix/bin/quorvex-cli" --version)" = "quorvex-cli $version" ] || fail "quorvex-cli --version"
[ "$("$prefix/bin/quorvex" --version)" = "quorvex $version" ] || fail "quorvex --version"
"$prefix/bin/quorvex" --help | grep -q '^usage: quorvex' || fail "quorvex --help"

# A quick scan from the prefix in a fresh home finds the test file with the installed rules...
scan() {
  local home="$work/home-$1" root="$work/mac-$1"
  mkdir -p "$home" "$root/Users/ana/Downloads"
  printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' \
    >"$root/Users/ana/Downloads/eicar.com"
  HOME="$home" "$prefix/bin/quorvex-cli" --root "$root" --home /Users/ana --allow-access \
    scan quick --no-update </dev/null >"$work/out-$1" 2>"$work/err-$1"
}
status=0
scan first || status=$?
[ "$status" = 1 ] || fail "the installed quick scan ended with $status: $(cat "$work/err-first")"
grep -q '/Users/ana/Downloads/eicar.com	EICAR' "$work/out-first" || fail "no detection: $(cat "$work/out-first")"
[ -n "$(ls -A "$work/home-first/Documents/Varo/malwareBase" 2>/dev/null)" ] || fail "the store was not made in the fresh home"
# ...and they are the installed ones: a damaged installed rule database is what a new home gets.
printf 'not a database' >"$prefix/share/quorvex/malware.db"
status=0
scan second || status=$?
[ "$status" = 2 ] || fail "with a damaged installed database the scan ended with $status"

# The login item set from the installed command line starts the installed window.
"$prefix/bin/quorvex-cli" login-item on >/dev/null
grep -qxF "Exec=\"$prefix/bin/quorvex\"" "$XDG_CONFIG_HOME/autostart/quorvex.desktop" || fail "login item: $(cat "$XDG_CONFIG_HOME/autostart/quorvex.desktop")"

# The desktop entry and the metadata, as the distribution's validators read them.
said=$(desktop-file-validate "$prefix/share/applications/$app_id.desktop" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"
said=$(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
  fail "appstreamcli: $said"
if grep -E '^[EWIP]:' <<<"$said"; then fail "appstreamcli: $said"; fi
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "metainfo release"

# Every manual page renders, without a warning from the formatter.
for page in quorvex quorvex-cli quorvex-dbtool; do
  file="$prefix/share/man/man1/$page.1"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NAME" || fail "$page.1 does not render"
done

# The commands quorvex-cli names in its help are those its manual page and completions know.
mapfile -t commands < <("$prefix/bin/quorvex-cli" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p; s/^  \([a-z][a-z-]*\)$/\1/p' | sort -u)
[ "${#commands[@]}" -ge 10 ] || fail "the help names ${#commands[@]} commands"
manual=$(MANWIDTH=200 man -l "$prefix/share/man/man1/quorvex-cli.1" 2>/dev/null)
zsh_completion="$prefix/$zsh_folder/_quorvex-cli"
# shellcheck source=/dev/null
source "$prefix/share/bash-completion/completions/quorvex-cli"
completions_of() {
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
  _quorvex_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
[ "$(completions_of quorvex-cli '')" = "$(printf '%s ' "${commands[@]}")" ] ||
  fail "bash completes the commands as: $(completions_of quorvex-cli '')"
for command in "${commands[@]}"; do
  grep -qE "^ {7}$command( |$)" <<<"$manual" || fail "the manual page does not describe '$command'"
  grep -q "'$command:" "$zsh_completion" || fail "the zsh completion does not know '$command'"
done
if command -v zsh >/dev/null; then
  zsh -n "$zsh_completion" || fail "the zsh completion does not parse"
fi
while IFS='|' read -r expected words; do
  read -ra line <<<"$words"
  [ "${words: -1}" = " " ] && line+=("")
  [ "$(completions_of quorvex-cli "${line[@]}")" = "$expected" ] ||
    fail "bash completes 'quorvex-cli $words' as '$(completions_of quorvex-cli "${line[@]}")', not '$expected'"
done <<'CASES'
scan schedule |--root /x sc
folder full quick |scan 
--no-update |scan quick --no-u
clamscan service |scan folder /x --engine 
daily weekly |schedule full /x 
--yes |quarantine delete --y
delete list purge restore |quarantine --allow-access 
CASES
echo "installed: every check passed"
