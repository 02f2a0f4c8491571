#!/usr/bin/env bash
# Configures and builds the Windows launcher (cross, "$B/win") and, with
# --native, the platform-free core with sanitizers ("$B/native"). The launcher
# is a release build: give it LUMO_RELEASE_KEYS (in the build's cache), or set
# LUMO_ALLOW_UNSIGNED=1 for a launcher that checks no signature.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# LUMO_BUILD lets several working copies or people share a checkout.
B=${LUMO_BUILD:-build}
want_native=0; want_win=1
for a in "$@"; do
  case "$a" in
    --native) want_native=1 ;;
    --native-only) want_native=1; want_win=0 ;;
  esac
done
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
# A release build without LUMO_RELEASE_KEYS is refused unless
# LUMO_ALLOW_UNSIGNED=1 asks for one (the tests, the benchmarks and the demo
# do); given either way, so a tree configured for the tests once does not stay
# so for a build of one's own.
allow_unsigned=OFF
[ "${LUMO_ALLOW_UNSIGNED:-}" = 1 ] && allow_unsigned=ON
if [ $want_win = 1 ]; then
  cmake -S . -B "$B/win" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DLUMO_ALLOW_UNSIGNED=$allow_unsigned >/dev/null
  cmake --build "$B/win" -j "$jobs"
fi
if [ $want_native = 1 ]; then
  cmake -S . -B "$B/native" "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$B/native" -j "$jobs"
fi
