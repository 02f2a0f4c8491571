#!/usr/bin/env bash
# Fails when a line the launcher can write to its log is missing from the
# support guide's table, so the guide cannot fall behind the code. Such a line
# is the format given to the records' logf or fail (records/report.h): the
# first argument, a text in quotes, of a call anywhere under launcher/ (tests
# excluded) in a file that uses the records. A call may run over several
# lines. With an argument, the check reads that folder instead of the
# repository (the test of the check itself).
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
guide=docs/support.md
missing=0
formats=$(find launcher -name '*.cpp' ! -name '*_test.cpp' -print0 |
  { xargs -0 grep -lE '#include "(records/report|records/data_folder|startup/[a-z_]*records)\.h"' || true; } |
  while IFS= read -r src; do
    # The whole file as one text, so a call broken over lines is one match.
    { grep -zoP '\b(logf|fail)\(\s*"\K(?:[^"\\]|\\.)*(?=")' "$src" || true; } | tr '\0' '\n'
  done | sort -u)
while IFS= read -r fmt; do
  [ -n "$fmt" ] || continue
  # Sizes are formatted by mebibytes() and inserted as text; the guide shows
  # them as the number they are.
  fmt=${fmt//"%s МБ"/"%.1f МБ"}
  if ! grep -qF -- "\`$fmt\`" "$guide"; then
    echo "$guide lacks the log line: $fmt" >&2
    missing=1
  fi
done <<< "$formats"
if [ -z "$formats" ]; then
  echo "no log line found under launcher/: the check no longer sees the calls" >&2
  exit 2
fi
[ $missing = 0 ] && echo "support guide: every log line is in its table"
exit $missing
