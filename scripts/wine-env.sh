# Sourced by the scripts that run Windows programs: a Wine prefix owned by this
# checkout, a virtual display, and one persistent wineserver for the whole run.
# Call lumo_wine_up before and lumo_wine_down (trap) after. LUMO_SCREEN sets
# the display's size and depth (default 1920x1080x24). LUMO_OWN_PREFIX=NAME
# picks the prefix of a test that runs on a screen of its own
# (tests/window/own_display.sh): "wineprefix-NAME" beside the run's.
LUMO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LUMO_RUN_PREFIX=${LUMO_WINEPREFIX:-$LUMO_ROOT/${LUMO_BUILD:-build}/wineprefix}
lumo_own_prefix() {
  printf '%s/wineprefix-%s\n' "$(dirname "$LUMO_RUN_PREFIX")" "$1"
}
if [ -n "${LUMO_OWN_PREFIX:-}" ]; then
  WINEPREFIX=$(lumo_own_prefix "$LUMO_OWN_PREFIX")
else
  WINEPREFIX=$LUMO_RUN_PREFIX
fi
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts on a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
LUMO_XVFB_PID=""

# A virtual display for this shell, once.
lumo_wine_display() {
  [ -n "$LUMO_XVFB_PID" ] && return 0
  if [ -z "${DISPLAY:-}" ] || [ "${LUMO_OWN_DISPLAY:-1}" = 1 ]; then
    # Xvfb picks a free display number itself and writes it to fd 3, so runs
    # that start at the same moment never end up on one display.
    local numfile
    numfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${LUMO_SCREEN:-1920x1080x24}" -nolisten tcp \
      3>"$numfile" >/dev/null 2>&1 &
    LUMO_XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$numfile" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$numfile")"
    rm -f "$numfile"
  fi
}

# Makes WINEPREFIX when it does not exist yet, and leaves no Wine program of it
# running.
lumo_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
  # A crashing test must fail, not wait on a crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
  wineserver -w
}

# Copies the run's prefix for each name in the file given (one a line) that
# has no prefix of its own yet: a few seconds each, where a new prefix takes a
# minute. Call it after lumo_wine_prefix and before anything runs in the run's
# prefix: a copy taken while programs make and delete files in it (a test's
# temporary folders) fails on the files that went away under it. A full copy,
# as Wine rewrites its registry files in place, so hard links would carry one
# prefix's settings into the other.
lumo_make_own_prefixes() {
  local name own
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    own=$(lumo_own_prefix "$name")
    [ -f "$own/system.reg" ] && continue
    rm -rf "$own" "$own.tmp"
    cp -a "$LUMO_RUN_PREFIX" "$own.tmp"
    mv "$own.tmp" "$own"
  done <"$1"
}

lumo_wine_up() {
  lumo_wine_display
  lumo_wine_prefix
  wineserver -p >/dev/null 2>&1 || true
  # Wine's default just-in-time debugger catches an unhandled exception and the
  # crashed program then exits with status 0, so a crashing test would pass. A
  # debugger that cannot start leaves the exception code as the exit status.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
    /t REG_SZ /d 'lumo-no-debugger %ld %ld' /f >/dev/null 2>&1 || true
  # Start Wine's own helper processes (services, explorer, ...) with their output
  # going nowhere: started by a test instead, they would inherit its output pipe
  # and keep ctest waiting for an end of file that never comes.
  wine cmd /c exit >/dev/null 2>&1 || true
  lumo_keep_desktop
}

# Wine's desktop process (explorer.exe /desktop) is started by the first
# program that needs a window, with that program's standard error, and ends a
# second after the last other program on the desktop has. Started by a test
# while other tests run beside it, it kept that test's output pipe open long
# after the test had passed and exited, and ctest waited for the pipe until the
# test's time-out. So one program holds the desktop from here to
# lumo_wine_down, and the desktop starts here with its output going nowhere.
lumo_keep_desktop() {
  local ready
  ready=$(mktemp)
  # rundll32 makes a window, and so the desktop; ping then only waits, until
  # lumo_wine_down ends the wineserver.
  wine cmd /c "rundll32 user32.dll,GetDesktopWindow & echo ready & ping -n 2147483647 127.0.0.1 >nul" \
    </dev/null >"$ready" 2>/dev/null &
  for _ in $(seq 300); do grep -q ready "$ready" && break; sleep 0.1; done
  rm -f "$ready"
}

lumo_wine_down() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$LUMO_XVFB_PID" ] && kill "$LUMO_XVFB_PID" 2>/dev/null || true
}
