#!/usr/bin/env bash
# System calls per file of a quick scan whose one rule searches a signature in a folder of 20,000
# small files, counted with strace -c -f over the whole process, against grep -rlF of the same
# signature in the same folder. Prints the calls per file of each, the readlink and stat calls of
# the scan, and the wall-time ratio (median of a few runs).
#   bench/syscalls.sh [BUILD_DIR] [FILES]
set -euo pipefail
build=${1:-build}
files=${2:-20000}
cli="$build/src/cli/quorvex-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

folder="$work/root/Users/ana/Downloads"
mkdir -p "$folder" "$work/home"
python3 - "$folder" "$files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, "f%05d" % i), "wb") as f:
        f.write(os.urandom(2048) + (b"QUORVEX-BENCH-MARK" if i % 1000 == 0 else b""))
PY
cat > "$work/rules.xml" <<'XML'
<db><virus name="Bench"><item tipul="locatia" undeSaCaut="home" ceSaCaut="QUORVEX-BENCH-MARK">Downloads</item></virus></db>
XML
scan=("$cli" --root "$work/root" --home /Users/ana --allow-access scan quick --rules "$work/rules.xml" --no-update)

# One run of each first, to warm the page cache and the store.
HOME="$work/home" "${scan[@]}" >/dev/null || true
grep -rlF QUORVEX-BENCH-MARK "$folder" >/dev/null

# strace -c lines: % time, seconds, usecs/call, calls, [errors], name.
calls() { # summary file, name -> calls
  awk -v name="$2" '$NF == name { sum += $4 } END { print sum + 0 }' "$1"
}
HOME="$work/home" strace -c -f -o "$work/scan.strace" "${scan[@]}" >/dev/null || true
strace -c -f -o "$work/grep.strace" grep -rlF QUORVEX-BENCH-MARK "$folder" >/dev/null

scan_total=$(calls "$work/scan.strace" total)
grep_total=$(calls "$work/grep.strace" total)
readlink_calls=$(calls "$work/scan.strace" readlink)
stat_calls=$(( $(calls "$work/scan.strace" statx) + $(calls "$work/scan.strace" newfstatat) + $(calls "$work/scan.strace" fstat) ))

seconds() { # command... -> median wall seconds of 5 runs
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(( end - start ))
  done | sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[3] / 1e9 }'
}
scan_time=$(HOME="$work/home" seconds "${scan[@]}")
grep_time=$(seconds grep -rlF QUORVEX-BENCH-MARK "$folder")

awk -v files="$files" -v scan="$scan_total" -v grep="$grep_total" -v readlink="$readlink_calls" \
    -v stats="$stat_calls" -v st="$scan_time" -v gt="$grep_time" 'BEGIN {
  printf "files: %d\n", files
  printf "quick scan: %d system calls, %.2f per file (readlink: %d, stat family: %d)\n", scan, scan / files, readlink, stats
  printf "grep -rlF:  %d system calls, %.2f per file\n", grep, grep / files
  printf "wall time: quick scan %.3f s, grep %.3f s, ratio %.2f\n", st, gt, st / gt
}'
