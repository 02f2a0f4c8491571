#!/usr/bin/env bash
# Fails when a line the launcher can write to its log (the format given to
# logf or fail anywhere under launcher/, tests excluded) is missing from the
# support guide's table, so the guide cannot fall behind the code.
set -euo pipefail
cd "$(dirname "$0")/.."
guide=docs/support.md
missing=0
while IFS= read -r fmt; do
  # Sizes are formatted by mebibytes() and inserted as text; the guide shows
  # them as the number they are.
  fmt=${fmt//"%s МБ"/"%.1f МБ"}
  if ! grep -qF -- "\`$fmt\`" "$guide"; then
    echo "$guide lacks the log line: $fmt" >&2
    missing=1
  fi
done < <(find launcher -name '*.cpp' ! -name '*_test.cpp' -print0 |
           xargs -0 grep -hoP '\b(logf|fail)\([^,]+,\s*"\K(?:[^"\\]|\\.)*(?=")' | sort -u)
[ $missing = 0 ] && echo "support guide: every log line is in its table"
exit $missing
