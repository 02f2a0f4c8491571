#!/usr/bin/env bash
# What the build does with the file LUMO_RELEASE_KEYS names: public P-256 keys
# as uncompressed points become the resource's bytes; anything else is refused
# with a message naming what is wrong, and nothing is written.
#   release_keys_test.sh SCRIPT
set -euo pipefail
script=$1
keys=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # what, then a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# refused NAME FILE TEXT: the file is refused, the message holds TEXT, nothing written.
refused() {
  local out="$dir/out-$1"
  if python3 "$script" "$2" "$out" 2>"$dir/err"; then
    echo "FAILED: $1 was accepted"; failures=$((failures + 1)); return
  fi
  check "$1 is refused: $(cat "$dir/err")" grep -qF -- "$3" "$dir/err"
  check "$1 leaves nothing behind" test ! -e "$out"
}
raw_points() {  # the 64-byte points of the PEM public keys given, hex
  for f in "$@"; do openssl pkey -pubin -in "$f" -outform DER | tail -c 64; done | od -An -v -tx1 | tr -d ' \n'
}

python3 "$script" "$keys/release-keys.pem" "$dir/good" >/dev/null
check "two keys become their 128 raw bytes" \
  test "$(od -An -v -tx1 "$dir/good/release_keys.bin" | tr -d ' \n')" = \
       "$(raw_points "$keys/release-1.pub.pem" "$keys/release-2.pub.pem")"
check "the resource script names the bytes" grep -qF "RCDATA \"$dir/good/release_keys.bin\"" "$dir/good/release_keys.rc"
cat "$keys/release-keys.pem" "$keys/release-1.pub.pem" >"$dir/twice.pem"
python3 "$script" "$dir/twice.pem" "$dir/twice" >/dev/null
check "a key given twice is built in once" test "$(stat -c %s "$dir/twice/release_keys.bin")" = 128
check "--check writes nothing" python3 "$script" --check "$keys/release-keys.pem"

openssl pkey -in "$keys/p384.key" -pubout -out "$dir/p384.pub" 2>/dev/null
openssl ec -in "$keys/release-1.key" -pubout -conv_form compressed -out "$dir/compressed.pub" 2>/dev/null
openssl genpkey -algorithm ED25519 2>/dev/null | openssl pkey -pubout -out "$dir/ed25519.pub"
# The point of release-1 with its last byte changed: off the curve.
python3 - "$keys/release-1.pub.pem" "$dir/off-curve.pub" <<'PY'
import base64, sys
body = open(sys.argv[1]).read().split("-----")[2]
der = bytearray(base64.b64decode("".join(body.split())))
der[-1] ^= 1
open(sys.argv[2], "w").write("-----BEGIN PUBLIC KEY-----\n" + base64.b64encode(bytes(der)).decode() +
                             "\n-----END PUBLIC KEY-----\n")
PY
printf 'not a key\n' >"$dir/text.pem"
printf -- '-----BEGIN PUBLIC KEY-----\n@@@@\n-----END PUBLIC KEY-----\n' >"$dir/bad64.pem"
cat "$keys/release-1.pub.pem" "$keys/release-2.key" >"$dir/mixed.pem"

refused "a private key" "$keys/release-1.key" "is a private key, which must never be built into the launcher"
refused "an encrypted private key" "$keys/release-1-encrypted.key" "is a private key"
refused "a public key beside a private one" "$dir/mixed.pem" "block 2 (PRIVATE KEY) is a private key"
refused "a P-384 key" "$dir/p384.pub" "not on the curve P-256"
refused "a compressed point" "$dir/compressed.pub" "a compressed point"
refused "a point off the curve" "$dir/off-curve.pub" "does not lie on the curve P-256"
refused "an Ed25519 key" "$dir/ed25519.pub" "not an elliptic-curve key"
refused "a file without PEM" "$dir/text.pem" "no PEM block in it"
refused "broken base64" "$dir/bad64.pem" "not valid base64"
refused "a missing file" "$dir/missing.pem" "cannot read it"
[ "$failures" -eq 0 ]
