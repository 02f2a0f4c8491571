#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the launcher, publishes a sample
# release with the publishing tool, serves it from nginx over
# https://localhost with the repository's reference site configuration (and a
# CA trusted for this run only), and runs the launcher under Wine against it:
# a first install, an up-to-date run, then a second release published into the
# same tree (one file changed, one added, one removed) and a run that fetches
# exactly the two and removes the third. Releases are signed: the launcher is
# built a second time with a throwaway release key, every publish signs with
# it, and at the end one byte of the served manifest is changed to show the
# launcher refusing the release and starting the installed product. Prints what
# each step did, and keeps a screenshot of the progress window taken halfway
# through the first install's download (the server is slowed down to 1 MB/s so
# there is one to see).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The plain launcher build only supplies the sample product; the launcher the
# demo runs is built below with its release key.
LUMO_ALLOW_UNSIGNED=1 bash scripts/build.sh --native
B=${LUMO_BUILD:-build}
demo=$PWD/$B/demo
publish="$B/native/bin/lumo-publish"
rm -rf "$demo/product" "$demo/site" "$demo/keys"
mkdir -p "$demo/product/data" "$demo/product/bin" "$demo/keys"

# A throwaway release key, encrypted; its password reaches lumo-publish on
# standard input. The launcher is built once more with its public key.
key="$demo/keys/release.key" password="demo password"
echo "== making a throwaway release key and building the launcher with it"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes-256-cbc -pass "pass:$password" -out "$key"
openssl pkey -in "$key" -passin "pass:$password" -pubout -out "$demo/keys/release.pub.pem"
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B "$demo/win" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DLUMO_RELEASE_KEYS="$demo/keys/release.pub.pem" >/dev/null
cmake --build "$demo/win" --target morviklumo -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
launcher="$demo/win/bin/morviklumo.exe"
signed_publish() { printf '%s\n' "$password" | "$publish" "$@" --launcher "$launcher" --sign-key "$key"; }

# The first release: a small product program, a data file and a binary blob.
cp "$B/win/bin/lumo_sample_product.exe" "$demo/product/tarvo.exe"
printf 'Привет от продукта\r\n' >"$demo/product/data/readme.txt"
head -c 3000000 /dev/urandom >"$demo/product/bin/blob.dat"
echo "== publishing release 1.0, signed"
signed_publish --product "$demo/product" --version "1.0 demo" --entry tarvo.exe --out "$demo/site"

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
  wine "$launcher" --demo-argument "с пробелом" </dev/null 2>/dev/null || true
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
signed_publish --product "$demo/product" --version "2.0 demo" --entry tarvo.exe --out "$demo/site"
launcher_run "after the second release"
second_sent=$sent

echo "== changing one byte of the served manifest (the label \"2.0 demo\" becomes \"2.0 dem0\")"
python3 - "$demo/site/get/manifest.json" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
open(path, "wb").write(data.replace(b'"2.0 demo"', b'"2.0 dem0"', 1))
PY
before_tamper=$(wc -l <"$data/launcher.log")
launcher_run "against the tampered manifest"
tampered_log=$(tail -n +$((before_tamper + 1)) "$data/launcher.log" | tr -d '\r')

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
if [ "$second_sent" = "$want" ] && [ ! -e "$app/bin/blob.dat" ] &&
   cmp -s "$app/data/readme.txt" "$demo/product/data/readme.txt" &&
   cmp -s "$app/data/notes.txt" "$demo/product/data/notes.txt"; then
  echo "== release 2.0: downloaded exactly data/notes.txt and data/readme.txt, removed bin/blob.dat"
else
  echo "== release 2.0 did not arrive as expected: see the log above" >&2
  exit 1
fi

# The tampered manifest must have been refused, nothing fetched, and the
# installed release started.
if grep -q 'обновление не выполнено: подпись манифеста не подтверждена: manifest.json.sig: ' <<<"$tampered_log" &&
   grep -q 'запущено: ' <<<"$tampered_log" && [ -z "$sent" ] && grep -q '"version": "2.0 demo"' "$data/manifest.json"; then
  echo "== the tampered manifest: refused, nothing fetched, release 2.0 demo started as installed"
else
  echo "== the tampered manifest was not refused as expected: see the log above" >&2
  exit 1
fi
