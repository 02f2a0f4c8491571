#!/usr/bin/env bash
# The reference nginx site serving what lumo-publish writes, checked over plain
# http on loopback: the manifest, the version document, their signature files
# and the launcher build are revalidated on every request; release files are cacheable with
# validators, so a cache keeps an unchanged file and fetches a changed one;
# after a second release the tree holds exactly it.
#   reference_site_test.sh LUMO_PUBLISH
set -euo pipefail
publish=$1
key="$(cd "$(dirname "$0")/../keys" && pwd)/release-1.key"
source "$(dirname "$0")/../support/nginx_site.sh"
dir=$(mktemp -d)
cleanup() {
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
check() {  # what, then a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

mkdir -p "$dir/tmp" "$dir/product/bin"
printf 'MZ one' >"$dir/product/tarvo.exe"
printf 'kept as it is' >"$dir/product/bin/keep.dat"
printf 'dropped by the second release' >"$dir/product/gone.txt"
printf 'MZ launcher' >"$dir/launcher.exe"
"$publish" --product "$dir/product" --version 1 --entry tarvo.exe --launcher "$dir/launcher.exe" \
  --out "$dir/site" >/dev/null

port=$(free_port)
render_site "$port" "$dir/site" >"$dir/site.conf"
nginx_main_conf "$dir" "$dir/site.conf" >"$dir/nginx.conf"
nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log"
base="http://127.0.0.1:$port"

# Headers of one GET, lower-cased names, no CRs.
headers() { curl -sS -o /dev/null -D - "$@" | tr -d '\r' | sed 's/^[^:]*:/\L&/'; }
status() { curl -sS -o /dev/null -w '%{http_code}' "$@"; }
etag() { headers "$1" | sed -n 's/^etag: //p'; }
has() { grep -qx "$2" <<<"$1"; }

# The first release's launcher build carries no keys, so its version document
# is unsigned; a signature file stands in for the one a signed release has.
printf 'c2lnbmF0dXJl\n' >"$dir/site/get/version.sig"
for path in /get/manifest.json /get/version /get/morviklumo-setup.exe /get/version.sig; do
  h=$(headers "$base$path")
  check "$path is served" has "$h" 'HTTP/1.1 200 OK'
  check "$path is revalidated on every request" has "$h" 'cache-control: no-cache'
done
check "the manifest is JSON" has "$(headers "$base/get/manifest.json")" 'content-type: application/json'
h=$(headers "$base/get/files/bin/keep.dat")
check "a release file may be kept by caches, revalidated" has "$h" 'cache-control: public, no-cache'
check "a release file has a validator" grep -q '^etag: ' <<<"$h"
keep=$(etag "$base/get/files/bin/keep.dat")
exe=$(etag "$base/get/files/tarvo.exe")
check "an unchanged file revalidates as 304" \
  test "$(status -H "If-None-Match: $keep" "$base/get/files/bin/keep.dat")" = 304
mkdir -p "$dir/site/get/.publishing" && printf x >"$dir/site/get/.publishing/1"
check "the publishing work folder is not served" test "$(status "$base/get/.publishing/1")" = 404
check "nothing outside the tree is served" test "$(status "$base/")" = 404
rm -rf "$dir/site/get/.publishing"

# The second release, signed: one file changed, one added, one dropped, no launcher.
printf 'MZ two, longer' >"$dir/product/tarvo.exe"
printf 'new in two' >"$dir/product/new.txt"
rm "$dir/product/gone.txt"
"$publish" --product "$dir/product" --version 2 --entry tarvo.exe --out "$dir/site" --sign-key "$key" >/dev/null
h=$(headers "$base/get/manifest.json.sig")
check "the manifest's signature is served" has "$h" 'HTTP/1.1 200 OK'
check "the manifest's signature is revalidated on every request" has "$h" 'cache-control: no-cache'
check "the manifest's signature is the file published" \
  test "$(curl -sS "$base/get/manifest.json.sig")" = "$(cat "$dir/site/get/manifest.json.sig")"
check "the changed file is fetched again by a cache that asks" \
  test "$(status -H "If-None-Match: $exe" "$base/get/files/tarvo.exe")" = 200
check "the changed file has its new bytes" test "$(curl -sS "$base/get/files/tarvo.exe")" = 'MZ two, longer'
check "the unchanged file still revalidates as 304" \
  test "$(status -H "If-None-Match: $keep" "$base/get/files/bin/keep.dat")" = 304
check "the new file is served" test "$(status "$base/get/files/new.txt")" = 200
check "the dropped file is gone" test "$(status "$base/get/files/gone.txt")" = 404
check "the launcher build of the first release is withdrawn" test "$(status "$base/get/version")" = 404
check "with it the version document's signature" test "$(status "$base/get/version.sig")" = 404
listed=$(curl -sS "$base/get/manifest.json" | python3 -c \
  'import json,sys; m=json.load(sys.stdin); print(m["version"], *sorted(f["path"] for f in m["files"]))')
check "the manifest lists exactly the second release" test "$listed" = "2 bin/keep.dat new.txt tarvo.exe"
tree=$(cd "$dir/site" && find . -mindepth 1 | sort | tr '\n' ' ')
check "the tree holds exactly the second release" test "$tree" = \
  "./get ./get/files ./get/files/bin ./get/files/bin/keep.dat ./get/files/new.txt ./get/files/tarvo.exe ./get/manifest.json ./get/manifest.json.sig "
[ "$failures" -eq 0 ]
