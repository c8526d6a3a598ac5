#!/usr/bin/env bash
# Runs a fuzz target for QUORVEX_FUZZ_SECONDS (else SECONDS, else 25) on a working copy of its
# seeds; a crashing input is kept in the working folder and named in the output. One input may
# take QUORVEX_FUZZ_TIMEOUT seconds (10; more when the machine is busy with other work).
#   fuzz/run.sh TARGET SEED_DIR WORK_DIR [SECONDS [LONGEST_INPUT]]
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=${QUORVEX_FUZZ_SECONDS:-${4:-25}} longest=${5:-65536}
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
exec "$target" -max_total_time="$seconds" -timeout="${QUORVEX_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -max_len="$longest" \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus"
