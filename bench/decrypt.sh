#!/usr/bin/env bash
# Decrypting a 10 MB container: quorvex-dbtool open against the openssl command line doing the
# same work on the same bytes (two PBKDF2-HMAC-SHA1 derivations of 10000 rounds, HMAC-SHA256 over
# header and ciphertext, AES-256-CBC decryption). Prints the median wall time of each and the ratio.
#   bench/decrypt.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
dbtool="$build/tools/dbtool/quorvex-dbtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

password="qvxdbr.Varo"
head -c $((10 * 1024 * 1024)) /dev/urandom > "$work/plain"
"$dbtool" seal --password "$password" "$work/plain" "$work/container"

cat > "$work/openssl-open.sh" <<'PEER'
#!/usr/bin/env bash
# The same decryption with the openssl command line.
set -euo pipefail
container=$1 password=$2 work=$3
size=$(stat -c %s "$container")
hex() { od -An -v -tx1 | tr -d ' \n'; }
encsalt=$(dd if="$container" bs=1 skip=2 count=8 status=none | hex)
hmacsalt=$(dd if="$container" bs=1 skip=10 count=8 status=none | hex)
iv=$(dd if="$container" bs=1 skip=18 count=16 status=none | hex)
derive() { openssl kdf -keylen 32 -kdfopt digest:SHA1 -kdfopt "pass:$password" -kdfopt "hexsalt:$1" -kdfopt iter:10000 PBKDF2 | tr -d ':\n'; }
enckey=$(derive "$encsalt")
hmackey=$(derive "$hmacsalt")
head -c $((size - 32)) "$container" > "$work/signed"
tail -c 32 "$container" | hex > "$work/stored"
openssl mac -digest SHA256 -macopt "hexkey:$hmackey" -in "$work/signed" HMAC | tr 'A-F' 'a-f' | tr -d '\n' > "$work/computed"
cmp -s "$work/stored" "$work/computed" || { echo "HMAC Mismatch" >&2; exit 1; }
tail -c +35 "$work/signed" | openssl enc -d -aes-256-cbc -K "$enckey" -iv "$iv"
PEER
chmod +x "$work/openssl-open.sh"

# Both must give back the plaintext before anything is timed.
"$dbtool" open --password "$password" "$work/container" "$work/out-a"
"$work/openssl-open.sh" "$work/container" "$password" "$work" > "$work/out-b"
cmp "$work/plain" "$work/out-a"
cmp "$work/plain" "$work/out-b"

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
time_runs() {
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | median
}

# Both write the plaintext to standard output.
quorvex=$(time_runs "$dbtool" open --password "$password" "$work/container")
openssl=$(time_runs "$work/openssl-open.sh" "$work/container" "$password" "$work")
echo "quorvex-dbtool open: median ${quorvex} us over $runs runs"
echo "openssl commands:    median ${openssl} us over $runs runs"
awk -v a="$quorvex" -v b="$openssl" 'BEGIN { printf "ratio quorvex/openssl: %.2f\n", a / b }'
