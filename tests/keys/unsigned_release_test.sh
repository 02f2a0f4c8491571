#!/usr/bin/env bash
# A release build of the launcher without release keys stops at configure time,
# naming the setting, unless LUMO_ALLOW_UNSIGNED says it is meant; a debug
# build and a build with keys configure as before.
#   unsigned_release_test.sh SOURCE_DIR
set -euo pipefail
src=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
n=0
configure() {  # NAME, then cmake options; leaves the output in $dir/NAME.log
  local name=$1; shift
  n=$((n + 1))
  cmake -S "$src" -B "$dir/b$n" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
    "$@" >"$dir/$name.log" 2>&1
}
expect() {  # what, then a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

if configure release -DCMAKE_BUILD_TYPE=Release; then
  echo "FAILED: a release build without keys configured"; failures=$((failures + 1))
else
  expect "the refusal names LUMO_RELEASE_KEYS" grep -qF "needs LUMO_RELEASE_KEYS" "$dir/release.log"
  expect "the refusal names LUMO_ALLOW_UNSIGNED" grep -qF -- "-DLUMO_ALLOW_UNSIGNED=ON" "$dir/release.log"
  expect "nothing is set up before it" test ! -e "$dir/b$n/build.ninja" -a ! -e "$dir/b$n/Makefile"
fi
expect "a release build without keys on purpose configures" \
  configure allowed -DCMAKE_BUILD_TYPE=Release -DLUMO_ALLOW_UNSIGNED=ON
expect "a release build with keys configures" \
  configure keyed -DCMAKE_BUILD_TYPE=Release -DLUMO_RELEASE_KEYS="$src/tests/keys/release-keys.pem"
expect "a debug build without keys configures" configure debug -DCMAKE_BUILD_TYPE=Debug
[ $failures = 0 ] || { cat "$dir"/*.log; exit 1; }
