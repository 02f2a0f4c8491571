#!/usr/bin/env bash
# The part of scripts/bench.sh for real links: on loopback a request costs
# nothing, on a user's link every request costs a round trip before its first
# byte. A delay line (tools/bench/delay_line.py) stands between the launcher and
# nginx with the reference site over https, making the server LUMO_BENCH_DELAY_MS
# (default 20) ms away each way; once without a cap and once capped at
# LUMO_BENCH_RATE_MBIT (default 100) Mbit/s. Through it, first installs of
#   small  1,000 files of 16 KiB
#   big    20 files of 8 MiB
# by the launcher and by the same-work client with 8 requests in flight on its
# one session (tools/bench/install_bench.cpp), the baseline; the launcher's
# figure is its run net of its fixed part, the up-to-date run of a one-file
# release over the same link (the requests before the downloads, the service
# step, starting the product), so both sides do the same downloads. Goal: the
# launcher's rate at least the baseline's. On the capped link the physical
# limit too: the release's bytes over the cap plus a round trip (goal: the
# small files within twice that). Then an up-to-date run of the small release
# over the uncapped link, peak memory, and a cut download resumed: a 64 MiB file
# sent at LUMO_BENCH_RESUME_RATE (an nginx rate, default 16m a second), the
# launcher ended once half of it has arrived, and the bytes the server sends
# the next run (goal: at most 0.6 of the file). Each timed figure is the best
# of LUMO_BENCH_REPEAT runs (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
export LUMO_BUILD=${LUMO_BUILD:-build}
B=$LUMO_BUILD
W=${LUMO_BENCH_DIR:-$(pwd)/$B/bench}/links
EXE=${LUMO_BENCH_EXE:-$B/win/bin/morviklumo.exe}
REPS=${LUMO_BENCH_REPEAT:-3}
DELAY_MS=${LUMO_BENCH_DELAY_MS:-20}
RATE_MBIT=${LUMO_BENCH_RATE_MBIT:-100}
RESUME_RATE=${LUMO_BENCH_RESUME_RATE:-16m}
IN_FLIGHT=8
LUMO_ALLOW_UNSIGNED=1 bash scripts/build.sh --native >/dev/null

echo "== real links: machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$W"; mkdir -p "$W"
python3 - "$W" <<'PY'
import os, sys
w = sys.argv[1]
def fill(name, count, size, folders):
    root = os.path.join(w, "product", name)
    for i in range(count):
        d = os.path.join(root, "d%d" % (i % folders))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%d.bin" % i), "wb") as f:
            f.write(os.urandom(size))
fill("small", 1000, 16 * 1024, 20)
fill("big", 20, 8 * 1024 * 1024, 2)
fill("resume", 1, 64 * 1024 * 1024, 1)
os.makedirs(os.path.join(w, "product", "one"), exist_ok=True)
PY
for r in small big resume one; do
  cp "$B/win/bin/lumo_noop_bench.exe" "$W/product/$r/prog.exe"
  "$B/native/bin/lumo-publish" --product "$W/product/$r" --version bench --entry prog.exe \
    --out "$W/www/$r" >/dev/null
done
bytes_of() { find "$W/www/$1/get/files" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }'; }

declare -A PORT
for r in small big one; do
  bash tests/engine/https_server.sh start "$W/srv-$r" "$W/www/$r"
  PORT[$r]=$(cut -d' ' -f1 "$W/srv-$r/ports")
done
LUMO_HTTPS_RATE=$RESUME_RATE bash tests/engine/https_server.sh start "$W/srv-resume" "$W/www/resume"
PORT[resume]=$(cut -d' ' -f1 "$W/srv-resume/ports")
source scripts/wine-env.sh
LINE_PIDS=()
cleanup() {
  for p in "${LINE_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for r in small big resume one; do bash tests/engine/https_server.sh stop "$W/srv-$r" || true; done
  lumo_wine_down
}
trap cleanup EXIT
lumo_wine_up
source tools/bench/bench_lib.sh

# release rate-Mbit: a delay line in front of the release's server, its
# address in LINE[release]
declare -A LINE
line_up() {
  local name="$W/line-$1-$2"
  rm -f "$name.port"
  python3 tools/bench/delay_line.py --upstream "127.0.0.1:${PORT[$1]}" --delay-ms "$DELAY_MS" \
    --rate-mbit "$2" --port-file "$name.port" >"$name.log" 2>&1 &
  LINE_PIDS+=($!)
  for _ in $(seq 100); do [ -s "$name.port" ] && break; sleep 0.05; done
  LINE[$1]="https://localhost:$(cat "$name.port")"
}

declare -A inst rss_inst base fixed
rss_up=0; ups=""
for rate in 0 "$RATE_MBIT"; do
  for r in one small big; do line_up $r "$rate"; done
  relay_one=${LINE[one]}; relay_small=${LINE[small]}; relay_big=${LINE[big]}
  for rep in $(seq 1 "$REPS"); do
    echo "-- link $DELAY_MS ms one way, cap ${rate} Mbit/s (0: none), round $rep of $REPS (load $(cut -d' ' -f1 /proc/loadavg))"
    rm -rf "$data"; launcher "$relay_one" >/dev/null; installed_ok
    read -r t _ < <(launcher "$relay_one")
    grep -q 'всё на месте' "$data/launcher.log" || { echo "one-file check found differences" >&2; exit 1; }
    fixed[$rate]+="$t "; tf=$t
    for r in small big; do
      relay=$relay_small; [ $r = big ] && relay=$relay_big
      rm -rf "$data"; sync
      read -r t rss < <(launcher "$relay"); installed_ok
      inst[$r,$rate]+="$t "
      [ "$rss" -gt "${rss_inst[$r]:-0}" ] && rss_inst[$r]=$rss
      base[$r,$rate]+="$(same "$relay" "$W/www/$r" "$IN_FLIGHT") "
      echo "   $r: launcher $(last "${inst[$r,$rate]}")s, baseline $(last "${base[$r,$rate]}")s, fixed part ${tf}s"
      if [ $r = small ] && [ "$rate" = 0 ]; then
        read -r t rss < <(launcher "$relay")
        grep -q 'всё на месте' "$data/launcher.log" || { echo "up-to-date run found differences" >&2; exit 1; }
        ups+="$t "; [ "$rss" -gt "$rss_up" ] && rss_up=$rss
      fi
    done
  done
done

# The resume: the first run is ended once half of the file has arrived.
relay=https://localhost:${PORT[resume]}
resume_file=$(find "$W/www/resume/get/files" -type f -name '*.bin' | head -1)
resume_rel=${resume_file#"$W/www/resume/get/files/"}
resume_size=$(stat -c %s "$resume_file")
part="$data/app/${resume_rel}.part"
rm -rf "$data"
TARVO_RELAY="$relay" wine "$EXE" --install >/dev/null 2>&1 &
first=$!
for _ in $(seq 1200); do
  [ "$(stat -c %s "$part" 2>/dev/null || echo 0)" -ge $((resume_size / 2)) ] && break
  sleep 0.05
done
kill -9 "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
sleep 1  # the Wine server closes the ended process's handles
cut_at=$(stat -c %s "$part" 2>/dev/null || echo 0)
log="$W/srv-resume/access.log"
before=$(wc -l <"$log")
read -r t_resume _ < <(launcher "$relay"); installed_ok
# combined log format: the request's path is field 7, the bytes sent field 10
sent=$(tail -n +"$((before + 1))" "$log" | awk -v p="/get/files/$resume_rel" '$7 == p { s += $10 } END { print s + 0 }')

echo
echo "== real links: figures (best of $REPS; $DELAY_MS ms one way; machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1); load now $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-40s %-50s %6s %8s %s\n' figure "measured" ratio goal ""
for rate in 0 "$RATE_MBIT"; do
  link="no cap"; [ "$rate" != 0 ] && link="$rate Mbit/s"
  f=$(min ${fixed[$rate]})
  for r in small big; do
    name="1,000 files of 16 KiB"; [ $r = big ] && name="20 files of 8 MiB"
    t=$(min ${inst[$r,$rate]}); tb=$(min ${base[$r,$rate]})
    net=$(echo "$t - $f" | bc -l)
    row "$name, $link" "$(printf 'launcher %.2fs - fixed %.2fs / %d in flight %.2fs' "$t" "$f" "$IN_FLIGHT" "$tb")" \
      "$(ratio "$tb" "$net")" ">=" 1.0
    if [ "$rate" != 0 ]; then
      limit=$(echo "$(bytes_of $r) * 8 / ($rate * 1000000) + 2 * $DELAY_MS / 1000" | bc -l)
      goal=""; [ $r = small ] && goal=2
      row "  against the physical limit" "$(printf 'launcher net %.2fs / limit %.2fs' "$net" "$limit")" \
        "$(ratio "$net" "$limit")" "${goal:+<=}" "$goal"
    fi
  done
done
row "up-to-date run, 1,000 files, no cap" "$(printf '%.2fs' "$(min $ups)")" ""
for r in small big; do
  printf '%-40s %-50s %6s %8s %s\n' "peak memory, install $r" "$(mib "${rss_inst[$r]}") MiB" "" "<= 40" \
    "$(pass "${rss_inst[$r]} <= 40960")"
done
printf '%-40s %-50s %6s %8s %s\n' "peak memory, up-to-date run" "$(mib "$rss_up") MiB" "" "<= 32" \
  "$(pass "$rss_up <= 32768")"
row "resumed 64 MiB file, cut at $(echo "$cut_at * 100 / $resume_size" | bc) %" \
  "$(printf 'sent %d of %d bytes in %.1fs' "$sent" "$resume_size" "$t_resume")" \
  "$(ratio "$sent" "$resume_size")" "<=" 0.6
