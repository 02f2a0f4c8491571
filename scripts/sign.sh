#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (osslsigncode). The build
# runs it on every program we ship; it can also be run by hand.
#
# Settings, from the environment only, so that neither the certificate nor its
# password ever lands in the repository, the build folder or the output:
#   LUMO_SIGN_CERT       the code-signing certificate with its private key, a
#                        PKCS#12 file (.pfx / .p12)
#   LUMO_SIGN_PASSWORD   the file's password (leave unset for a file without one)
#   LUMO_SIGN_TIMESTAMP  optional: an RFC 3161 time-stamp server address, so the
#                        signature stays valid after the certificate expires
# Without LUMO_SIGN_CERT the programs stay unsigned and one notice says so.
#
# A program is signed again only when it or the certificate changed: a stamp
# beside it ("<program>.signed") holds the digests of both as last signed.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: sign.sh PROGRAM.exe..." >&2
  exit 2
fi
if [ -z "${LUMO_SIGN_CERT:-}" ]; then
  names=()
  for exe in "$@"; do names+=("$(basename "$exe")"); done
  echo "unsigned build (${names[*]}): set LUMO_SIGN_CERT and LUMO_SIGN_PASSWORD to sign"
  exit 0
fi
if [ ! -f "$LUMO_SIGN_CERT" ]; then
  echo "sign: LUMO_SIGN_CERT is not a file: $LUMO_SIGN_CERT" >&2
  exit 1
fi
if ! command -v osslsigncode >/dev/null; then
  echo "sign: osslsigncode is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

digest() { sha256sum <"$1" | cut -d' ' -f1; }
cert=$(digest "$LUMO_SIGN_CERT")
for exe in "$@"; do
  stamp="$exe.signed"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$cert $(digest "$exe")" ]; then
    continue
  fi
  out="$exe.signing"
  log="$exe.signing.log"
  rm -f "$out" "$stamp"
  args=(sign -pkcs12 "$LUMO_SIGN_CERT" -h sha256 -n "morvik.lumo")
  if [ -n "${LUMO_SIGN_TIMESTAMP:-}" ]; then args+=(-ts "$LUMO_SIGN_TIMESTAMP"); fi
  args+=(-in "$exe" -out "$out")
  # The password goes in on standard input: as an argument it would show in
  # the process list.
  if [ -n "${LUMO_SIGN_PASSWORD:-}" ]; then
    printf '%s' "$LUMO_SIGN_PASSWORD" | osslsigncode "${args[@]}" -readpass - >"$log" 2>&1 && ok=1 || ok=0
  else
    osslsigncode "${args[@]}" >"$log" 2>&1 && ok=1 || ok=0
  fi
  if [ $ok = 0 ]; then
    # The program stays as it was, unsigned; the build fails rather than ship it.
    echo "sign: signing $(basename "$exe") failed:" >&2
    cat "$log" >&2
    rm -f "$out" "$log"
    exit 1
  fi
  rm -f "$log"
  mv -f "$out" "$exe"
  echo "$cert $(digest "$exe")" >"$stamp"
  echo "signed $(basename "$exe")"
done
