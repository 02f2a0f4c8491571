#!/usr/bin/env bash
# Formats the C and C++ sources under launcher/, tools/ and tests/ in the style
# of .clang-format. With --check it changes nothing and fails, naming each file,
# when any file is not in that style. The generated tables (*.inc) and the test
# data are left as they are. The version is pinned: another clang-format lays
# some lines out differently.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "$CLANG_FORMAT is missing: bash scripts/install-deps.sh installs it" >&2
  exit 2
fi
mapfile -d '' files < <(find launcher tools tests -path tests/data -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
if [ "${1:-}" = --check ]; then
  # One warning a line that would change, with the file and line named.
  if ! "$CLANG_FORMAT" --style=file --dry-run -Werror "${files[@]}"; then
    echo "not in the house style: run bash scripts/format.sh" >&2
    exit 1
  fi
  exit 0
fi
"$CLANG_FORMAT" --style=file -i "${files[@]}"
