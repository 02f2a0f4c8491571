#!/usr/bin/env bash
# Runs one Windows test program on a screen of its own: its own Xvfb of the
# given size, its own Wine prefix and wineserver, and the given display DPI
# (Wine's LogPixels). Other tests' windows then never cover its screenshots,
# and a screen size or DPI that Wine caches per prefix reaches no other test.
#
#   own_display.sh NAME WIDTHxHEIGHT DPI PROGRAM [ARGS...]
#
# The prefix is kept beside the run's own (WINEPREFIX) as "wineprefix-NAME".
# scripts/test.sh copies the run's prefix there before any test starts (NAME
# comes from the list the build writes, own-prefixes.txt); this script never
# copies one, since other tests make and delete their folders in the run's
# prefix while it runs. Run without it, the test makes a new prefix of its own
# (a minute).
set -euo pipefail
name=$1 screen=$2 dpi=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export LUMO_OWN_PREFIX=$name LUMO_SCREEN="${screen}x24" LUMO_OWN_DISPLAY=1
# shellcheck source=../../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
trap lumo_wine_down EXIT
lumo_wine_up
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# Wine reads LogPixels when its server starts.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p >/dev/null 2>&1 || true
wine cmd /c exit >/dev/null 2>&1 || true

# What Wine traces goes to the standard error a program inherited; tests that
# turn tracing on for the launcher read it back from this file.
stderr_file="$WINEPREFIX/stderr.txt"
: >"$stderr_file"
export LUMO_EXPECT_DPI=$dpi LUMO_WINE_STDERR="Z:${stderr_file//\//\\}"
echo "own display $DISPLAY, ${screen}, ${dpi} DPI, prefix $WINEPREFIX"
status=0
# Through the same once-more start as every other Windows test program.
bash "$root/scripts/wine-run.sh" "$@" 2>"$stderr_file" || status=$?
grep -v ':trace:' "$stderr_file" >&2 || true
exit $status
