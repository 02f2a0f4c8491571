#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the launcher, publishes a sample
# release with the publishing tool, serves it from nginx over
# https://localhost (with a CA trusted for this run only), and runs the
# launcher under Wine against it twice: a first install, then an up-to-date
# run. Prints the log, the status file and the installed files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --native
B=${LUMO_BUILD:-build}
demo=$PWD/$B/demo
rm -rf "$demo/product" "$demo/site"
mkdir -p "$demo/product/data" "$demo/product/bin"

# The release: a small product program, a data file and a binary blob.
cp "$B/win/bin/lumo_sample_product.exe" "$demo/product/tarvo.exe"
printf 'Привет от продукта\r\n' >"$demo/product/data/readme.txt"
head -c 3000000 /dev/urandom >"$demo/product/bin/blob.dat"
"$B/native/bin/lumo-publish" --product "$demo/product" --version "1.0 demo" --entry tarvo.exe \
  --launcher "$B/win/bin/morviklumo.exe" --out "$demo/site"

source scripts/wine-env.sh
https="$demo/https"
cleanup() {
  bash tests/engine/https_server.sh stop "$https" || true
  lumo_wine_down
}
trap cleanup EXIT
bash tests/engine/https_server.sh start "$https"
rm -rf "$https/www" && cp -r "$demo/site" "$https/www"
port=$(cut -d' ' -f1 "$https/ports")
lumo_wine_up

data="$WINEPREFIX/drive_c/ProgramData/morvik.lumo"
rm -rf "$data"
export TARVO_RELAY="https://localhost:$port"
for run in "first install" "second run, nothing to do"; do
  echo "== launcher run: $run (server $TARVO_RELAY)"
  wine "$B/win/bin/morviklumo.exe" --demo-argument "с пробелом" </dev/null 2>/dev/null || true
done
echo "== launcher.log"
cat "$data/launcher.log"
echo "== update.json"
cat "$data/update.json"; echo
echo "== installed files"
(cd "$data" && find . -type f | sort)
