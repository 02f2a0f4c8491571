#!/usr/bin/env bash
# On-demand performance figures (not part of the tests):
#   1. SHA-256 throughput of our engines against `openssl speed -evp sha256`;
#   2. an up-to-date check of a large release against the CPU time to hash it;
#   3. the launcher's download throughput against a bare WinHTTP download of
#      the same files under Wine;
#   4. the launcher's peak memory for a small and a large release.
# Release size: LUMO_BENCH_MIB (default 1024) in LUMO_BENCH_FILES (default 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
export LUMO_BUILD=${LUMO_BUILD:-build}
B=$LUMO_BUILD
MIB=${LUMO_BENCH_MIB:-1024}
FILES=${LUMO_BENCH_FILES:-2000}
W=$(pwd)/$B/bench
bash scripts/build.sh --native >/dev/null

echo "== SHA-256"
"$B/native/bin/lumo_sha256_bench" 512 | grep -E 'chunk=262144|chunk=65536' || true
openssl speed -evp sha256 -seconds 2 -bytes 16384 2>/dev/null | grep -E '^sha256' | tail -1 |
  awk '{ v=$NF; sub(/k$/,"",v); printf "openssl evp sha256 16 KiB blocks: %.2f GB/s\n", v*1000/1e9 }'

echo "== Release of $MIB MiB in $FILES files"
rm -rf "$W"; mkdir -p "$W/product" "$W/small" "$W/www-small"
per=$(( MIB * 1024 / FILES ))  # KiB per file
for i in $(seq 1 "$FILES"); do
  d="$W/product/d$(( i % 50 ))"; mkdir -p "$d"
  head -c "$(( per * 1024 ))" /dev/urandom >"$d/f$i.bin"
done
cp "$B/win/bin/lumo_product_fixture.exe" "$W/product/prog.exe"
cp "$B/win/bin/lumo_product_fixture.exe" "$W/small/prog.exe"
"$B/native/bin/lumo-publish" --product "$W/product" --version bench --entry prog.exe --out "$W/www" >/dev/null
"$B/native/bin/lumo-publish" --product "$W/small" --version bench --entry prog.exe --out "$W/www-small" >/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$W/tmp"
cat >"$W/nginx.conf" <<CONF
user root;
worker_processes 1;
pid $W/nginx.pid;
error_log $W/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $W/tmp;
  server { listen 127.0.0.1:$port; root $W/www; location /small/ { alias $W/www-small/; } }
}
CONF
nginx -c "$W/nginx.conf" -p "$W" -e "$W/error.log"
source scripts/wine-env.sh
cleanup() { kill "$(cat "$W/nginx.pid" 2>/dev/null)" 2>/dev/null || true; lumo_wine_down; }
trap cleanup EXIT
lumo_wine_up

total=$(find "$W/www/get/files" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
# Each run gets a fresh data folder under the prefix's ProgramData.
data="$WINEPREFIX/drive_c/ProgramData/morvik.lumo"
run() {  # relay -> prints seconds and peak RSS (KiB)
  local start end
  start=$(date +%s.%N)
  TARVO_RELAY="$1" /usr/bin/time -f '%M' -o "$W/rss" wine "$B/win/bin/morviklumo.exe" --service >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc) $(cat "$W/rss")"
}

rm -rf "$data"
read -r t_install rss_big < <(run "http://127.0.0.1:$port")
read -r t_check _ < <(run "http://127.0.0.1:$port")
echo "first install: $total bytes in ${t_install}s: $(echo "$total / $t_install / 1000000" | bc -l | xargs printf '%.1f') MB/s"
find "$W/www/get/files" -type f | sed "s|^$W/www|http://127.0.0.1:$port|" >"$W/urls"
wine "$B/win/bin/lumo_http_bench.exe" "Z:$W/urls" 2>&1 | sed 's/^/bare WinHTTP download (read and drop): /'
hash_s=$("$B/native/bin/lumo_sha256_bench" 256 | awk -F'GB/s=' '/chunk=262144/ { if ($2 > m) m = $2 } END { print m }')
echo "up-to-date check: ${t_check}s; hashing $total bytes at ${hash_s} GB/s natively takes $(echo "$total / ($hash_s * 1000000000)" | bc -l | xargs printf '%.2f')s"
grep -h 'всё на месте\|обновить файлов' "$data/launcher.log" | tail -2 | sed 's/^/  log: /'

rm -rf "$data"
read -r _ rss_small < <(run "http://127.0.0.1:$port/small")
echo "peak memory (max RSS, KiB): small release $rss_small, $MIB MiB release $rss_big"
