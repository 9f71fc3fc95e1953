#!/bin/sh
# Readies Wine for the Windows test suite: a prefix of our own, headless
# consoles, no crash dialog, and a warm server whose background services do
# not hold the test runner's pipes.
#
#   tools/wine-env.sh [prefix]     (default: build/.wine, the windows preset's)
#
# Without this, every test pays about 3 s for Wine's start-up, and when the
# first test starts Wine's services those inherit ctest's output pipe and
# ctest waits for it to close for ever.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
WINEPREFIX=$(mkdir -p "${1:-$root/build/.wine}" && cd "${1:-$root/build/.wine}" && pwd)
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

quiet() { "$@" </dev/null >/dev/null 2>&1; }

if [ ! -f "$WINEPREFIX/.permina-ready" ]; then
  echo "wine-env: creating the prefix $WINEPREFIX (about 10 s)"
  quiet wine wineboot -i
  # The null graphics driver gives AllocConsole a working console without a display.
  quiet wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  # A crash would otherwise open winedbg's dialog and hang the test.
  quiet wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  # Restart the server so that the settings above take effect.
  wineserver -w
  touch "$WINEPREFIX/.permina-ready"
fi

# Keep the server for 2 minutes after the last program ends, which spans the
# test run; it exits by itself afterwards. Fails harmlessly when one already runs.
quiet wineserver -p120 || true
# Start the services now, their standard streams on /dev/null.
quiet wine wineboot
