#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build the launcher and run
# its tests: the MinGW-w64 cross toolchain, Wine, a virtual display, nginx for
# the https end-to-end case, the native test libraries, the Unicode data the
# lower-case table is checked against, osslsigncode for Authenticode signing,
# and the clang-format the sources are kept in.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ make pkg-config
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine64 wine xvfb xauth imagemagick
  nlohmann-json3-dev googletest libgtest-dev libssl-dev
  nginx-light openssl ca-certificates python3 curl time bc
  unicode-data
  osslsigncode
  clang-format-14
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
