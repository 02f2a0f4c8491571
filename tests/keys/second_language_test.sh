#!/usr/bin/env bash
# The link of a launcher whose keys resource has a second language entry fails
# with a message naming the languages, and leaves no program behind.
#   second_language_test.sh CMAKE BUILD_DIR TARGET PROGRAM
set -uo pipefail
cmake=$1 build=$2 target=$3 program=$4
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rm -f "$program"
if "$cmake" --build "$build" --target "$target" >"$out" 2>&1; then
  cat "$out"
  echo "FAILED: the link of $target succeeded"
  exit 1
fi
status=0
expected="the release keys resource has 2 language entries (0x0407, 0x0409); a launcher must carry exactly one"
if grep -qF -- "$expected" "$out"; then
  echo "ok: the link failed: $expected"
else
  cat "$out"
  echo "FAILED: the link failed without naming the two languages"
  status=1
fi
if [ -e "$program" ]; then
  echo "FAILED: $program was left behind"
  status=1
else
  echo "ok: no program left behind"
fi
exit $status
