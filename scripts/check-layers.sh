#!/usr/bin/env bash
# Fails, naming the file and the include, when a source file under launcher/
# includes a header of a layer above its own or of a sibling it must not use.
# The layers, lowest first (a folder may include its own headers and those of
# the folders it lists):
#   base
#   json                       -> base
#   records                    -> json, base
#   progress                   -> base
#   net                        -> base
#   release                    -> json, base
#   update                     -> release, net, records, json, base
#   selfmanage                 -> update and below
#   service                    -> records, json, base (never selfmanage)
#   window                     -> progress, base
#   startup                    -> everything
# Tests beside the code may also include tests/support ("support/...").
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [base]="base"
  [json]="json base"
  [records]="records json base"
  [progress]="progress base"
  [net]="net base"
  [release]="release json base"
  [update]="update release net records json base"
  [selfmanage]="selfmanage update release net records json base"
  [service]="service records json base"
  [window]="window progress base"
  [startup]="startup window service selfmanage update release net records progress json base"
  [resources]="resources"
)

bad=0
while IFS= read -r -d '' src; do
  folder=${src#launcher/}; folder=${folder%%/*}
  ok=${allowed[$folder]:-}
  if [ -z "$ok" ]; then
    echo "$src: folder '$folder' has no place in the layers" >&2; bad=1; continue
  fi
  while IFS= read -r line; do
    inc=${line#*\"}; inc=${inc%\"*}
    target=${inc%%/*}
    if [ "$target" = "$inc" ]; then
      echo "$src: include \"$inc\" does not name its folder" >&2; bad=1; continue
    fi
    if [ "$target" = support ] && [[ "$src" == *_test.cpp ]]; then continue; fi
    case " $ok " in
      *" $target "*) ;;
      *) echo "$src: includes \"$inc\", which the layers forbid for $folder" >&2; bad=1 ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" || true)
done < <(find launcher -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) -print0 | sort -z)

if [ $bad = 0 ]; then echo "layers: every include points down"; fi
exit $bad
