# Sourced by scripts/bench.sh and tools/bench/links.sh: where the benchmark
# keeps its files, and the runs and arithmetic both parts share. Needs W, B and
# EXE set, and the Wine environment (scripts/wine-env.sh) sourced.

data="$WINEPREFIX/drive_c/ProgramData/morvik.lumo"
now() { date +%s.%N; }
# relay [exe] -> "seconds peak-RSS-KiB" of one whole launcher run
launcher() {
  local start end
  start=$(now)
  # Bounded: a failed run shows a message box that nobody here closes.
  TARVO_RELAY="$1" /usr/bin/time -f '%M' -o "$W/rss" timeout 1800 wine "${2:-$EXE}" --install \
    >/dev/null 2>&1 || true
  end=$(now)
  echo "$(echo "$end - $start" | bc -l) $(cat "$W/rss")"
}
floor_run() {
  local start end
  start=$(now)
  wine "$B/win/bin/lumo_noop_bench.exe" >/dev/null 2>&1 || true
  end=$(now)
  echo "$end - $start" | bc -l
}

# The same-work client installs beside the data folder, on the same file system.
same_dir="$WINEPREFIX/drive_c/ProgramData/lumo-bench-same"
# relay tree [in-flight] -> seconds of the same-work client installing the
# release published in tree, with that many requests in flight (default 1)
same() {
  local list
  list="$W/list-$(basename "$2")"
  [ -f "$list" ] || python3 - "$2/get/manifest.json" "$list" <<'PY'
import json, sys
files = json.load(open(sys.argv[1], encoding="utf-8"))["files"]
with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
    for f in files:
        out.write("%s\t%s\n" % (f["path"], f["sha256"]))
PY
  rm -rf "$same_dir"; sync
  wine "$B/win/bin/lumo_install_bench.exe" "$1" "Z:$list" 'C:\ProgramData\lumo-bench-same\app' \
    "${3:-1}" >"$W/same.out" 2>&1 || { cat "$W/same.out" >&2; exit 1; }
  rm -rf "$same_dir"
  sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$W/same.out"
}
min() { printf '%s\n' "$@" | sort -g | head -1; }
last() { echo $1 | awk '{print $NF}'; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
installed_ok() {  # release: every file of the release in place?
  grep -q 'обновление завершено' "$data/launcher.log" || { echo "install failed:" >&2; tail -5 "$data/launcher.log" >&2; exit 1; }
}
mib() { echo "$1 / 1024" | bc -l | xargs printf '%.1f'; }
pass() { if [ "$(echo "$1" | bc -l)" = 1 ]; then echo ok; else echo MISSED; fi; }
# figure measured ratio [goal-operator goal]
row() {
  local verdict=""
  [ -n "${5:-}" ] && verdict=$(pass "$3 $4 $5")
  printf '%-40s %-50s %6s %8s %s\n' "$1" "$2" "$3" "${4:-} ${5:-}" "$verdict"
}
