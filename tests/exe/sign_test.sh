#!/usr/bin/env bash
# Signs a copy of the built launcher with a throwaway certificate made here,
# through the same script the build uses, and checks what a release manager
# relies on: no certificate gives one notice and an unsigned file; a wrong
# password fails and leaves the file as it was; the right one gives a
# signature osslsigncode verifies against that certificate; the password never
# shows. The signed copy is left in WORK for the Windows test that runs it.
#   sign_test.sh LAUNCHER.exe WORK
set -uo pipefail
# Nothing from the caller's own signing settings (a real time-stamp server
# above all) may reach these runs.
unset LUMO_SIGN_CERT LUMO_SIGN_PASSWORD LUMO_SIGN_TIMESTAMP
launcher=$(realpath "$1")
work=$2
sign="$(cd "$(dirname "$0")/../.." && pwd)/scripts/sign.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
cd "$work"
password='p@ss "word" $HOME; `x`'
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=morvik.lumo throwaway test signer" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  >openssl.log 2>&1 || { cat openssl.log; exit 1; }
openssl pkcs12 -export -inkey key.pem -in cert.pem -out signer.pfx -passout "pass:$password" \
  >>openssl.log 2>&1 || { cat openssl.log; exit 1; }
rm -f key.pem
cp "$launcher" morviklumo.exe && cp morviklumo.exe unsigned.exe || exit 1

# No certificate: one notice, and the file untouched.
out=$(env -u LUMO_SIGN_CERT -u LUMO_SIGN_PASSWORD bash "$sign" morviklumo.exe 2>&1) || fail "unsigned run failed: $out"
[ "$(printf '%s\n' "$out" | grep -c 'unsigned build')" = 1 ] || fail "expected one notice, got: $out"
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "expected one line, got: $out"
cmp -s morviklumo.exe unsigned.exe || fail "the unsigned run changed the file"

# A wrong password: the build fails, the file stays as it was, nothing is left behind.
out=$(LUMO_SIGN_CERT=signer.pfx LUMO_SIGN_PASSWORD=wrong bash "$sign" morviklumo.exe 2>&1) &&
  fail "a wrong password passed: $out"
cmp -s morviklumo.exe unsigned.exe || fail "a failed signing changed the file"
ls morviklumo.exe.* >/dev/null 2>&1 && fail "left behind: $(ls morviklumo.exe.*)"

# The right password: signed, verified against the throwaway certificate.
out=$(LUMO_SIGN_CERT=signer.pfx LUMO_SIGN_PASSWORD=$password bash "$sign" morviklumo.exe 2>&1) ||
  fail "signing failed: $out"
[ "$out" = "signed morviklumo.exe" ] || fail "unexpected output: $out"
osslsigncode verify -CAfile cert.pem -in morviklumo.exe >verify.log 2>&1 ||
  { fail "osslsigncode verify refused the signature"; cat verify.log; }
grep -q "Text description: morvik.lumo" verify.log || fail "the signature does not name morvik.lumo"
# Without the certificate as a trusted root the same check must fail: the
# verification above means something.
osslsigncode verify -CAfile /dev/null -in morviklumo.exe >/dev/null 2>&1 && fail "verified without the root"

# Unchanged program and certificate: not signed again.
cp morviklumo.exe signed.exe
out=$(LUMO_SIGN_CERT=signer.pfx LUMO_SIGN_PASSWORD=$password bash "$sign" morviklumo.exe 2>&1) ||
  fail "second run failed: $out"
[ -z "$out" ] || fail "signed again: $out"
cmp -s morviklumo.exe signed.exe || fail "the second run changed the signed file"

# The password is in no output and no file here but the certificate itself.
if grep -rlF -- "$password" --exclude=signer.pfx . >/dev/null 2>&1; then
  fail "the password was written to: $(grep -rlF -- "$password" --exclude=signer.pfx .)"
fi

[ $failures = 0 ] || exit 1
echo "signing: all checks passed"
