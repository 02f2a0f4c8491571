#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test: the
# native sanitizer build of the core, then the Windows unit and end-to-end tests
# under Wine. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-layers.sh
bash scripts/check-log-guide.sh
# The launcher under test carries no release keys (the signed-release tests
# build one of their own with the test keys).
LUMO_ALLOW_UNSIGNED=1 bash scripts/build.sh --native
jobs=$(nproc 2>/dev/null || echo 2)
B=${LUMO_BUILD:-build}

status=0
ctest --test-dir "$B/native" -j "$jobs" --output-on-failure || status=1

source scripts/wine-env.sh
trap lumo_wine_down EXIT
lumo_wine_display
lumo_wine_prefix
# The tests on a screen of their own get their prefixes now, copied while no
# program runs in the run's prefix.
lumo_make_own_prefixes "$B/win/own-prefixes.txt"
lumo_wine_up
ctest --test-dir "$B/win" -j "$jobs" --output-on-failure "$@" || status=1
exit $status
