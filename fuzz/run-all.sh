#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each, one after another, on working copies of their seeds
# under BUILD/fuzz (a clang build with the fuzzers: build-asan, which scripts/test.sh makes), and
# prints each one's executions and whether it found anything. Exit 1 when any target did.
#   fuzz/run-all.sh SECONDS [BUILD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:?usage: fuzz/run-all.sh SECONDS [BUILD]}
build=${2:-$here/../build-asan}
seeds=$here/../tests/data/fuzz
found=0
for entry in fuzz_rule_loader:rules:65536 fuzz_container:containers:65536 fuzz_container_keys:containers:65536 \
             fuzz_code_signature:macho:131072 fuzz_info_plist:plist:1048576 fuzz_launch_plist:launch:1048576 \
             fuzz_login_items:login:1048576 fuzz_yara_rule:yara:65536; do
  IFS=: read -r target corpus longest <<<"$entry"
  work=$build/fuzz/$target-all
  log=$work.log
  status=0
  QUORVEX_FUZZ_SECONDS=$seconds "$here/run.sh" "$build/fuzz/$target" "$seeds/$corpus" "$work" "$seconds" "$longest" \
    >"$log" 2>&1 || status=$?
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts" 2>/dev/null)" ]; then
    echo "$target: FOUND something after $executions executions (see $log and $work/artifacts)"
    found=1
  else
    echo "$target: $executions executions in $seconds s, nothing found"
  fi
done
exit $found
