#!/usr/bin/env bash
# The support guide's check on a small tree of its own: it must find a log
# line written with the records' logf or fail, on one line or over several,
# and fail while the guide's table lacks it.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/launcher/startup" "$tree/docs"
cat > "$tree/launcher/startup/steps.cpp" <<'CPP'
#include "records/report.h"
void step(const lumo::Records& records) {
  records.logf("шаг сделан: %s", "x");
  records.fail(
      "шаг не сделан: %v", why);
}
CPP
guide() {
  printf '| Line | Meaning |\n|---|---|\n'
  for line in "$@"; do printf '| `%s` | a step |\n' "$line"; done
}

guide "шаг сделан: %s" > "$tree/docs/support.md"
if out=$(bash "$check" "$tree" 2>&1); then
  echo "the check passed a guide without \"шаг не сделан: %v\":"; echo "$out"; exit 1
fi
grep -qF 'lacks the log line: шаг не сделан: %v' <<< "$out" ||
  { echo "the check did not name the missing line:"; echo "$out"; exit 1; }

guide "шаг сделан: %s" "шаг не сделан: %v" > "$tree/docs/support.md"
bash "$check" "$tree" || { echo "the check refused a guide that lists every line"; exit 1; }
echo "the check finds each line and fails on one the guide lacks"
