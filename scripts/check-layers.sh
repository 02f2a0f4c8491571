#!/usr/bin/env bash
# Fails, naming the file and what it names, when a source file under launcher/
# includes a header of a layer above its own or of a sibling it must not use,
# or when a library a layer's CMakeLists.txt defines links the library of such
# a layer. The layers are the table in docs/development.md ("Layers"), read
# from there: a folder may use its own files and those of the folders its
# "May include" column lists. Tests beside the code may also include
# tests/support ("support/...") and link its libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
guide=docs/development.md

declare -A allowed=()
while IFS='|' read -r _ folder may _; do
  folder=$(echo "$folder" | tr -d '` ')
  list=$(echo "$may" | tr ',' ' ')
  deps="$folder"
  for d in $list; do
    [ "$d" = itself ] || deps+=" $d"
  done
  allowed[$folder]=$deps
done < <(awk '/^## Layers/ {on=1; next} /^## / {on=0} on && /^\| `/' "$guide")
if [ ${#allowed[@]} = 0 ]; then
  echo "$guide: no layer table found under \"## Layers\"" >&2
  exit 2
fi
# Resources of the executable only include their own files.
allowed[resources]=resources

bad=0
uses() {  # uses FOLDER TARGET-FOLDER
  case " ${allowed[$1]} " in *" $2 "*) return 0 ;; *) return 1 ;; esac
}

while IFS= read -r -d '' src; do
  folder=${src#launcher/}; folder=${folder%%/*}
  if [ -z "${allowed[$folder]:-}" ]; then
    echo "$src: folder '$folder' has no place in the layers" >&2; bad=1; continue
  fi
  while IFS= read -r line; do
    inc=${line#*\"}; inc=${inc%\"*}
    target=${inc%%/*}
    if [ "$target" = "$inc" ]; then
      echo "$src: include \"$inc\" does not name its folder" >&2; bad=1; continue
    fi
    if [ "$target" = support ] && [[ "$src" == *_test.cpp ]]; then continue; fi
    uses "$folder" "$target" ||
      { echo "$src: includes \"$inc\", which the layers forbid for $folder" >&2; bad=1; }
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" || true)
done < <(find launcher -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) -print0 | sort -z)

# The links: every library and test a folder defines (lumo_library, lumo_test,
# target_link_libraries), with the libraries it names. A name defined outside
# launcher/ (test support, system libraries, GoogleTest) is no layer's.
links=$(for f in launcher/*/CMakeLists.txt; do
  folder=${f#launcher/}; folder=${folder%%/*}
  # One call a line, comments dropped, then each call's target and names.
  sed 's/#.*//' "$f" | tr '\n' ' ' | grep -oP '\b(lumo_library|lumo_test|target_link_libraries)\s*\([^)]*\)' |
    sed -E 's/^[a-z_]+\s*\(//; s/\)$//' | while read -r target rest; do
      echo "$folder $target $rest"
    done
done)
declare -A home=()
while read -r folder target _; do
  [ -n "$target" ] && home[$target]=$folder
done <<< "$links"
while read -r folder target rest; do
  [ -n "$target" ] || continue
  for lib in $rest; do
    case "$lib" in SOURCES|DEPS|WINDOWS|PUBLIC|PRIVATE|INTERFACE|TIMEOUT) continue ;; esac
    to=${home[$lib]:-}
    [ -n "$to" ] || continue
    uses "$folder" "$to" ||
      { echo "launcher/$folder/CMakeLists.txt: $target links $lib of $to, which the layers forbid for $folder" >&2; bad=1; }
  done
done <<< "$links"

if [ $bad = 0 ]; then echo "layers: every include and every link points down"; fi
exit $bad
