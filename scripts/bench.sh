#!/usr/bin/env bash
# On-demand performance figures (never part of the tests). Every figure is a
# ratio against a baseline measured in the same run, so a machine busy with
# other work moves both sides alike:
#   up-to-date check   the launcher's whole run minus a do-nothing program's run
#                      under the same Wine, against one core hashing the same
#                      bytes with OpenSSL (goal <= 0.7); beside it its two
#                      parts: the fixed part of every run (the up-to-date run
#                      of a one-file release: starting, the requests, the two
#                      sc runs, pruning, saving the copy, starting the product)
#                      and the comparison alone (the rest);
#   first install      over https from nginx and over plain http, net of the
#                      same start-up floor, against the same-work client
#                      (tools/bench/install_bench.cpp: one thread, one kept
#                      session, each file in manifest order fetched into a
#                      ".part" file beside the data folder, hashed with the
#                      launcher's own SHA-256 as written, renamed into place;
#                      goal >= 1.0), and against the byte-dropping client
#                      (tools/bench/http_bench.cpp: the same requests, the bytes
#                      read and dropped), the ceiling;
#   small files        LUMO_BENCH_SMALL files of 4 KiB, files per second against
#                      the same two clients (goal >= 0.9 of the same-work one);
#   peak memory        largest resident set for the large release and for a
#                      LUMO_BENCH_MANY-file manifest (goal <= 32 MiB, flat).
# Each timed figure is the best of LUMO_BENCH_REPEAT runs (default 3). Every
# timed install, the launcher's and the same-work client's, starts after a
# sync, so neither pays for the other's write-back.
# Large release: LUMO_BENCH_MIB (default 1024) in LUMO_BENCH_FILES (default 2000).
# LUMO_BENCH_EXE measures another build of the launcher (say, an older one)
# against the same baselines.
#
# Real links (tools/bench/links.sh, run after the figures above): the installs
# and an up-to-date run through a delay line that makes the server 20 ms away,
# with and without a 100 Mbit/s cap, against the same-work client with 8
# requests in flight, and a cut download resumed. LUMO_BENCH_PARTS picks the
# parts: "main links" (the default), "main" or "links".
#
# Wine's share (LUMO_BENCH_WINE_COSTS=1, the default; 0 leaves it out): under
# Wine every file opened, created or renamed is a round trip to the Wine server,
# which also resolves every folder of its path. A second table shows each
# figure with that cost taken out:
#   installs   a measuring build (tools/bench/without-file-ops.patch) that
#              does the disk work of the data files and of the status file
#              with Linux's own system calls, in the same threads and order,
#              against the byte-dropping client (the same-work client pays
#              Wine's file costs, so it is no baseline here);
#   check      the fixed part of every run (the check of a one-file release)
#              plus the comparison run natively, through the launcher's own
#              comparison pool and SHA-256 engine (lumo_native_costs_bench
#              compare).
# The installs are measured again with the data folder in memory (tmpfs under
# /dev/shm, when it has room), where the file system's own work costs least;
# and the status file's replacement is timed natively against renaming to a new
# name (lumo_native_costs_bench renames): ext4 starts writing back a file
# renamed over another.
set -euo pipefail
cd "$(dirname "$0")/.."
export LUMO_BUILD=${LUMO_BUILD:-build}
B=$LUMO_BUILD
MIB=${LUMO_BENCH_MIB:-1024}
FILES=${LUMO_BENCH_FILES:-2000}
SMALL=${LUMO_BENCH_SMALL:-10000}
MANY=${LUMO_BENCH_MANY:-100000}
REPS=${LUMO_BENCH_REPEAT:-3}
W=${LUMO_BENCH_DIR:-$(pwd)/$B/bench}
EXE=${LUMO_BENCH_EXE:-$B/win/bin/morviklumo.exe}
WINE_COSTS=${LUMO_BENCH_WINE_COSTS:-1}
PARTS=" ${LUMO_BENCH_PARTS:-main links} "
if [[ $PARTS != *" main "* ]]; then
  [[ $PARTS == *" links "* ]] && exec bash tools/bench/links.sh
  exit 0
fi
# The data folder in memory, for the installs without Wine's costs: a link
# from the Wine prefix into tmpfs.
SHM=/dev/shm/lumo-bench-data
if [ "$WINE_COSTS" = 1 ] && ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The measuring build is made from the checkout's files.
  echo "not a git checkout: the table without Wine's per-file costs is left out" >&2
  WINE_COSTS=0
fi
# The launcher measured carries no release keys: its requests are those of one without.
LUMO_ALLOW_UNSIGNED=1 bash scripts/build.sh --native >/dev/null
if [ "$WINE_COSTS" = 1 ]; then
  # The measuring build from a patched copy of the working tree; the launcher
  # itself never carries the patch.
  rm -rf "$B/measure-src"; mkdir -p "$B/measure-src"
  git ls-files -z | tar -c --null -T - | tar -x -C "$B/measure-src"
  if ! git apply --unsafe-paths --directory="$B/measure-src" tools/bench/without-file-ops.patch; then
    # The patch follows the sources by hand; a stale one leaves its table out
    # rather than failing the figures that do not need it.
    echo "tools/bench/without-file-ops.patch no longer applies: the table without Wine's per-file costs is left out" >&2
    WINE_COSTS=0
  fi
fi
if [ "$WINE_COSTS" = 1 ]; then
  gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
  # The toolchain is given once: CMake warns when it is given to a configured tree.
  toolchain=(); [ -f "$B/measure-win/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake")
  cmake -S "$B/measure-src" -B "$B/measure-win" "${gen[@]}" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DLUMO_ALLOW_UNSIGNED=ON >/dev/null
  cmake --build "$B/measure-win" --target morviklumo >/dev/null
  MEASURE_EXE=$B/measure-win/bin/morviklumo.exe
  cmake -S . -B "$B/native-release" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DLUMO_SANITIZE=OFF >/dev/null
  cmake --build "$B/native-release" --target lumo_native_costs_bench >/dev/null
  NATIVE_COSTS=$B/native-release/bin/lumo_native_costs_bench
fi

echo "== machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== releases"
rm -rf "$W"; mkdir -p "$W"
# Random bytes, so no file equals another and nothing compresses.
python3 - "$W" "$MIB" "$FILES" "$SMALL" <<'PY'
import os, sys
w, mib, files, small = sys.argv[1], *map(int, sys.argv[2:])
def fill(root, count, size, folders):
    for i in range(count):
        d = os.path.join(root, "d%d" % (i % folders))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%d.bin" % i), "wb") as f:
            f.write(os.urandom(size))
fill(os.path.join(w, "product", "big"), files, mib * 1024 * 1024 // files, 50)
fill(os.path.join(w, "product", "small"), small, 4096, 100)
PY
# The product is the do-nothing program, so starting it costs what the floor
# does and it leaves nothing in its folder (a product that writes there would
# have every up-to-date run prune a stray). "one" holds the entry program
# alone: its check is the fixed part of a run.
mkdir -p "$W/product/one"
for r in big small one; do
  cp "$B/win/bin/lumo_noop_bench.exe" "$W/product/$r/prog.exe"
  "$B/native/bin/lumo-publish" --product "$W/product/$r" --version bench --entry prog.exe \
    --out "$W/srv/www/$r" >/dev/null
done
# The large manifest is written here rather than published: its files are only
# ever compared, never served, and the tool takes minutes over so many.
mkdir -p "$W/product/many"
cp "$B/win/bin/lumo_noop_bench.exe" "$W/product/many/prog.exe"
python3 - "$W" "$MANY" <<'PY'
import hashlib, json, os, sys
w, many = sys.argv[1], int(sys.argv[2])
root = os.path.join(w, "product", "many")
entries = []
for i in range(many):
    rel = "d%d/f%d.bin" % (i % 1000, i)
    data = os.urandom(16)
    os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
    with open(os.path.join(root, rel), "wb") as f:
        f.write(data)
    entries.append({"path": rel, "size": 16, "sha256": hashlib.sha256(data).hexdigest()})
exe = open(os.path.join(root, "prog.exe"), "rb").read()
entries.append({"path": "prog.exe", "size": len(exe), "sha256": hashlib.sha256(exe).hexdigest()})
os.makedirs(os.path.join(w, "srv", "www", "many", "get"), exist_ok=True)
with open(os.path.join(w, "srv", "www", "many", "get", "manifest.json"), "w") as f:
    json.dump({"version": "bench", "entry": "prog.exe", "files": entries}, f, indent=2)
PY
total=$(find "$W/srv/www/big/get/files" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "large release: $total bytes in $FILES files; $SMALL files of 4 KiB; manifest of $MANY files"

# https from nginx with the reference site (a test CA the host trusts, so Wine
# does too), one server per release since the site serves its tree at the
# root; plain http serves all three under one server.
declare -A HTTPS
for r in big small many one; do
  bash tests/engine/https_server.sh start "$W/srv-$r" "$W/srv/www/$r"
  HTTPS[$r]="https://localhost:$(cut -d' ' -f1 "$W/srv-$r/ports")"
done
hport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$W/srv/tmp"
cat >"$W/nginx-http.conf" <<CONF
user root;
worker_processes 1;
pid $W/nginx-http.pid;
error_log $W/error-http.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $W/srv/tmp;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$hport; root $W/srv/www; }
}
CONF
nginx -c "$W/nginx-http.conf" -p "$W" -e "$W/error-http.log"
source scripts/wine-env.sh
cleanup() {
  kill "$(cat "$W/nginx-http.pid" 2>/dev/null)" 2>/dev/null || true
  rm -rf "$SHM"
  for r in big small many one; do bash tests/engine/https_server.sh stop "$W/srv-$r" || true; done
  lumo_wine_down
}
trap cleanup EXIT
lumo_wine_up
HTTP="http://127.0.0.1:$hport"
source tools/bench/bench_lib.sh

# relay release -> seconds of the bare client over all the release's files
bare() {
  find "$W/srv/www/$2/get/files" -type f | sort | sed "s|^$W/srv/www/$2|$1|" >"$W/urls-$2"
  wine "$B/win/bin/lumo_http_bench.exe" "Z:$W/urls-$2" >"$W/bare.out" 2>&1 || { cat "$W/bare.out" >&2; exit 1; }
  sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$W/bare.out"
}
declare -a floors checks hashes fixeds compares
declare -A inst bares sames minst tinst
in_memory=0
if [ "$WINE_COSTS" = 1 ]; then
  if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((MIB * 1024 * 3 / 2 + 262144)) ]; then
    in_memory=1
  else
    echo "no room in /dev/shm: the installs with the data folder in memory are left out" >&2
  fi
fi
data_in_memory() {
  rm -rf "$data" "$SHM"; mkdir -p "$SHM" "$(dirname "$data")"; ln -s "$SHM" "$data"
}
declare -a overs freshes
rss_install=0; rss_check=0; rss_small=0
for rep in $(seq 1 "$REPS"); do
  echo "-- round $rep of $REPS (load $(cut -d' ' -f1 /proc/loadavg))"
  floors+=("$(floor_run)")
  for scheme in https http; do
    relay=${HTTPS[big]}; [ $scheme = http ] && relay=$HTTP/big
    rm -rf "$data"; sync
    read -r t rss < <(launcher "$relay"); installed_ok
    inst[$scheme]+="$t "; [ "$rss" -gt "$rss_install" ] && rss_install=$rss
    bares[$scheme]+="$(bare "$relay" big) "
    sames[$scheme]+="$(same "$relay" "$W/srv/www/big") "
  done
  read -r t rss < <(launcher "${HTTPS[big]}")
  grep -q 'всё на месте' "$data/launcher.log" || { echo "check found differences" >&2; exit 1; }
  checks+=("$t"); [ "$rss" -gt "$rss_check" ] && rss_check=$rss
  start=$(now)
  find "$data/app" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null
  hashes+=("$(echo "$(now) - $start" | bc -l)")
  if [ "$WINE_COSTS" = 1 ]; then
    "$NATIVE_COSTS" compare "$W/srv/www/big/get/manifest.json" "$data/app" >"$W/compare.out"
    grep -q ' differing=0 ' "$W/compare.out" || { echo "native comparison found differences:" >&2; cat "$W/compare.out" >&2; exit 1; }
    compares+=("$(sed -n 's/.*seconds=//p' "$W/compare.out")")
  fi
  # After a first install, every run of the one-file release is the fixed part.
  rm -rf "$data"; launcher "${HTTPS[one]}" >/dev/null; installed_ok
  read -r tf rss < <(launcher "${HTTPS[one]}")
  grep -q 'всё на месте' "$data/launcher.log" || { echo "one-file check found differences" >&2; exit 1; }
  fixeds+=("$tf")

  rm -rf "$data"; sync
  read -r t rss < <(launcher "${HTTPS[small]}"); installed_ok
  inst[small]+="$t "; [ "$rss" -gt "$rss_small" ] && rss_small=$rss
  bares[small]+="$(bare "${HTTPS[small]}" small) "
  sames[small]+="$(same "${HTTPS[small]}" "$W/srv/www/small") "
  if [ "$WINE_COSTS" = 1 ]; then
    for k in https http small; do
      case $k in https) relay=${HTTPS[big]} ;; http) relay=$HTTP/big ;; small) relay=${HTTPS[small]} ;; esac
      rm -rf "$data"
      read -r tw rss < <(launcher "$relay" "$MEASURE_EXE"); installed_ok
      minst[$k]+="$tw "
      [ "$in_memory" = 1 ] || continue
      data_in_memory
      read -r tw rss < <(launcher "$relay" "$MEASURE_EXE"); installed_ok
      tinst[$k]+="$tw "
      rm -rf "$data" "$SHM"
    done
    # As many replacements as the small files' install makes: one read each.
    rm -rf "$W/renames"
    "$NATIVE_COSTS" renames "$W/renames" "$SMALL" >"$W/renames.out"
    overs+=("$(sed -n 's/.* over=\([0-9.]*\).*/\1/p' "$W/renames.out")")
    freshes+=("$(sed -n 's/.* fresh=\([0-9.]*\).*/\1/p' "$W/renames.out")")
    rm -rf "$W/renames"
  fi
  echo "   floor ${floors[-1]}s; install https $(last "${inst[https]}")s (same-work $(last "${sames[https]}")s)," \
    "http $(last "${inst[http]}")s (same-work $(last "${sames[http]}")s); check ${checks[-1]}s (fixed ${fixeds[-1]}s)," \
    "openssl ${hashes[-1]}s; small ${t}s (same-work $(last "${sames[small]}")s)"
done

# The large manifest: every file already in place, so the run is fetch,
# parse, compare and save; installing 100,000 files would take many minutes.
rm -rf "$data"; mkdir -p "$data/app"
cp -r "$W/product/many/." "$data/app/"
read -r t_many rss_many < <(launcher "${HTTPS[many]}")
grep -q 'всё на месте' "$data/launcher.log" || { echo "large manifest run failed:" >&2; tail -3 "$data/launcher.log" >&2; exit 1; }

floor=$(min "${floors[@]}")
check=$(min "${checks[@]}"); hash=$(min "${hashes[@]}"); fixed=$(min "${fixeds[@]}")
r_check=$(ratio "($check - $floor)" "$hash")
r_fixed=$(ratio "($fixed - $floor)" "$hash")
r_cmp=$(ratio "($check - $fixed)" "$hash")
# Each install against the same-work client and against the byte-dropping one:
# their seconds over the launcher's net of the floor. big: MB/s; small: files/s.
declare -A net r_same r_drop rate srate brate
for k in https http small; do
  net[$k]=$(echo "$(min ${inst[$k]}) - $floor" | bc -l)
  ts=$(min ${sames[$k]}); tb=$(min ${bares[$k]})
  r_same[$k]=$(ratio "$ts" "${net[$k]}"); r_drop[$k]=$(ratio "$tb" "${net[$k]}")
  if [ $k = small ]; then per="$SMALL /"; fmt='%.0f'; else per="$total / 1000000 /"; fmt='%.1f'; fi
  rate[$k]=$(echo "$per ${net[$k]}" | bc -l | xargs printf "$fmt")
  srate[$k]=$(echo "$per $ts" | bc -l | xargs printf "$fmt")
  brate[$k]=$(echo "$per $tb" | bc -l | xargs printf "$fmt")
done

echo
echo "== figures (best of $REPS; machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1); load now $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-40s %-50s %6s %8s %s\n' figure "measured (launcher / baseline)" ratio goal ""
row "up-to-date check, $MIB MiB" "$(printf '%.2fs - floor %.2fs / openssl %.2fs' "$check" "$floor" "$hash")" \
  "$r_check" "<=" 0.7
row "  its fixed part (one-file check)" "$(printf '%.2fs - floor %.2fs / openssl %.2fs' "$fixed" "$floor" "$hash")" "$r_fixed"
row "  its comparison alone" "$(printf '%.2fs - fixed %.2fs / openssl %.2fs' "$check" "$fixed" "$hash")" "$r_cmp"
for k in https http small; do
  name="first install over $k"; unit=MB/s; goal=1.0
  [ $k = small ] && name="$SMALL files of 4 KiB (https)" && unit=files/s && goal=0.9
  row "$name" "${rate[$k]} / ${srate[$k]} $unit, same-work client" "${r_same[$k]}" ">=" $goal
  row "  ceiling: byte-dropping client" "${rate[$k]} / ${brate[$k]} $unit" "${r_drop[$k]}"
done
for m in "install, $MIB MiB:$rss_install" "up-to-date check, $MIB MiB:$rss_check" \
  "install, $SMALL small files:$rss_small" "check, $MANY-file manifest:$rss_many"; do
  printf '%-40s %-50s %6s %8s %s\n' "peak memory, ${m%%:*}" "$(mib "${m##*:}") MiB" "" "<= 32" \
    "$(pass "${m##*:} <= 32768")"
done
echo "start-up floor (do-nothing program under Wine): ${floor}s; large-manifest run ${t_many}s"
echo "fixed part: the up-to-date run of a one-file release (starting, the requests, two sc runs, pruning,"
echo "saving the copy, starting the product); the comparison alone: the rest of the check"

if [ "$WINE_COSTS" = 1 ]; then
  cmp=$(min "${compares[@]}")
  r_wcheck=$(ratio "($fixed - $floor + $cmp)" "$hash")
  # name dropping-seconds run-seconds: a row of an install against the byte-dropping client
  versus_bare() {
    row "$1" "$(printf 'byte-dropping %.2fs / %.2fs' "$2" "$(echo "$3 - $floor" | bc -l)")" "$(ratio "$2" "($3 - $floor)")"
  }
  echo
  echo "== without Wine's per-file costs (see the head of this script)"
  printf '%-40s %-50s %6s %8s %s\n' figure "measured" ratio goal ""
  row "up-to-date check, $MIB MiB" \
    "$(printf 'fixed %.2fs + comparison %.2fs / openssl %.2fs' "$(echo "$fixed - $floor" | bc -l)" "$cmp" "$hash")" \
    "$r_wcheck" "<=" 0.7
  row "  the comparison alone" \
    "$(printf 'natively %.2fs, under Wine %.2fs' "$cmp" "$(echo "$check - $fixed" | bc -l)")" "$(ratio "$cmp" "$hash")"
  for k in https http small; do
    name="first install over $k"; [ $k = small ] && name="$SMALL files of 4 KiB (https)"
    tb=$(min ${bares[$k]})
    versus_bare "$name" "$tb" "$(min ${minst[$k]})"
    [ "$in_memory" = 1 ] || continue
    versus_bare "  data folder in memory" "$tb" "$(min ${tinst[$k]})"
  done
  over=$(min "${overs[@]}"); fresh=$(min "${freshes[@]}")
  printf 'status file replaced natively: %.0f us, renamed to a new name instead: %.0f us\n' \
    "$(echo "$over * 1000000 / $SMALL" | bc -l)" "$(echo "$fresh * 1000000 / $SMALL" | bc -l)"
  echo "the installs here against the byte-dropping client only: the same-work client pays Wine's file costs"
fi

if [[ $PARTS == *" links "* ]]; then
  # The links part brings up its own servers and Wine environment.
  cleanup; trap - EXIT
  exec bash tools/bench/links.sh
fi
