#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest (the cross build's
# emulator): its output and status pass through unchanged.
#
# Under load Wine now and then fails to start a process at all: the program
# ends at once, before its main, with nothing printed (seen once in a full run
# of some 340 programs, with a launcher run's CreateProcess failing the same
# way elsewhere). A test program always prints before it tests anything, so a
# failure with nothing on the standard output never ran a test; it is said so
# on the standard error and started once more. A program that really fails
# before its main fails the second time as well.
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  wine "$@" | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then
    exit "$status"
  fi
  echo "wine-run: $1 ended with status $status before printing anything; starting it once more" >&2
done
