#!/usr/bin/env bash
# Lays out, or removes, machine-wide data folders that another account made,
# for the rights tests under Wine:
#   foreign_folder.sh make DIR    DIR/<case>/ProgramData/morvik.lumo for each
#                                 case, owned by another Unix account and open
#                                 to everyone, with a product file inside alike
#   foreign_folder.sh remove DIR
# Wine shows a file of another Unix account as owned by someone else, and can
# neither make one nor give one away itself, so this runs on the Linux side.
set -euo pipefail
cmd=$1
dir=$2
foreign_uid=54321
case "$cmd" in
  make)
    rm -rf "$dir"
    for c in probe install; do
      data="$dir/$c/ProgramData/morvik.lumo"
      mkdir -p "$data/app"
      printf 'product' >"$data/app/data.bin"
      chmod 777 "$data" "$data/app"
      chmod 666 "$data/app/data.bin"
      chown -R "$foreign_uid" "$data"
    done
    ;;
  remove) rm -rf "$dir" ;;
  *) echo "usage: $0 make|remove DIR" >&2; exit 2 ;;
esac
