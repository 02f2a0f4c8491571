#!/usr/bin/env bash
# Configures and builds the Windows launcher (cross, "$B/win") and, with
# --native, the platform-free core with sanitizers ("$B/native").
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
if [ $want_win = 1 ]; then
  cmake -S . -B "$B/win" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$B/win" -j "$jobs"
fi
if [ $want_native = 1 ]; then
  cmake -S . -B "$B/native" "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$B/native" -j "$jobs"
fi
