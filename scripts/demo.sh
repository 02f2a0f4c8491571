#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the launcher, publishes a sample
# release with the publishing tool, serves it from nginx over
# https://localhost with the repository's reference site configuration (and a
# CA trusted for this run only), and runs the launcher under Wine against it:
# a first install, an up-to-date run, then a second release published into the
# same tree (one file changed, one added, one removed) and a run that fetches
# exactly the two and removes the third. Prints what each step did, and keeps a
# screenshot of the progress window taken halfway through the first install's
# download (the server is slowed down to 1 MB/s so there is one to see).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --native
B=${LUMO_BUILD:-build}
demo=$PWD/$B/demo
publish="$B/native/bin/lumo-publish"
rm -rf "$demo/product" "$demo/site"
mkdir -p "$demo/product/data" "$demo/product/bin"

# The first release: a small product program, a data file and a binary blob.
cp "$B/win/bin/lumo_sample_product.exe" "$demo/product/tarvo.exe"
printf 'Привет от продукта\r\n' >"$demo/product/data/readme.txt"
head -c 3000000 /dev/urandom >"$demo/product/bin/blob.dat"
echo "== publishing release 1.0"
"$publish" --product "$demo/product" --version "1.0 demo" --entry tarvo.exe \
  --launcher "$B/win/bin/morviklumo.exe" --out "$demo/site"

source scripts/wine-env.sh
https="$demo/https"
cleanup() {
  bash tests/engine/https_server.sh stop "$https" || true
  lumo_wine_down
}
trap cleanup EXIT
# nginx serves the published tree itself, so the second release reaches it
# the moment lumo-publish writes its manifest.
LUMO_HTTPS_RATE=1m bash tests/engine/https_server.sh start "$https" "$demo/site"
port=$(cut -d' ' -f1 "$https/ports")
lumo_wine_up

data="$WINEPREFIX/drive_c/ProgramData/morvik.lumo"
rm -rf "$data"
export TARVO_RELAY="https://localhost:$port"
log_seen=0 access_seen=0

# Runs the launcher once, then prints the log lines and the files the server
# sent during that run.
launcher_run() {
  echo "== launcher run: $1 (server $TARVO_RELAY)"
  wine "$B/win/bin/morviklumo.exe" --demo-argument "с пробелом" </dev/null 2>/dev/null || true
  echo "-- launcher.log of this run"
  tail -n +$((log_seen + 1)) "$data/launcher.log" | tr -d '\r'
  log_seen=$(wc -l <"$data/launcher.log")
  echo "-- files the server sent"
  sent=$(tail -n +$((access_seen + 1)) "$https/access.log" |
           awk '$9 == 200 && $7 ~ /^\/get\/files\// { sub("^/get/files/", "", $7); print $7 }' | sort)
  access_seen=$(wc -l <"$https/access.log")
  if [ -n "$sent" ]; then sed 's/^/  /' <<<"$sent"; else echo "  (none)"; fi
}

# Once the status file shows the first download between 30 and 70 %, photograph
# the window where the launcher centres it on the 1920 x 1080 screen.
shot="$demo/window-download.png"
rm -f "$shot"
(
  for _ in $(seq 1200); do
    if grep -Eq '"status":"updating".*"percent":[3-6][0-9]}' "$data/update.json" 2>/dev/null; then
      import -window root -crop 460x232+730+424 +repage "$shot"
      break
    fi
    sleep 0.05
  done
) &
watcher=$!
launcher_run "first install"
kill "$watcher" 2>/dev/null || true
launcher_run "second run, nothing to do"

echo "== publishing release 2.0 into the same tree:" \
  "data/readme.txt changed, data/notes.txt added, bin/blob.dat removed"
printf 'Привет от второго выпуска\r\n' >"$demo/product/data/readme.txt"
printf 'Новое во втором выпуске\r\n' >"$demo/product/data/notes.txt"
rm "$demo/product/bin/blob.dat"
"$publish" --product "$demo/product" --version "2.0 demo" --entry tarvo.exe \
  --launcher "$B/win/bin/morviklumo.exe" --out "$demo/site"
launcher_run "after the second release"

echo "== update.json"
cat "$data/update.json"; echo
echo "== installed files"
(cd "$data" && find . -type f | sort)
if [ -f "$shot" ]; then
  echo "== the progress window during the first download: $shot"
else
  echo "== no screenshot of the first download was taken"
fi

# The second release must have cost exactly the two files it changed or added.
app="$data/app"
want=$'data/notes.txt\ndata/readme.txt'
if [ "$sent" = "$want" ] && [ ! -e "$app/bin/blob.dat" ] &&
   cmp -s "$app/data/readme.txt" "$demo/product/data/readme.txt" &&
   cmp -s "$app/data/notes.txt" "$demo/product/data/notes.txt"; then
  echo "== release 2.0: downloaded exactly data/notes.txt and data/readme.txt, removed bin/blob.dat"
else
  echo "== release 2.0 did not arrive as expected: see the log above" >&2
  exit 1
fi
