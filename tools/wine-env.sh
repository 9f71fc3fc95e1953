#!/bin/sh
# Readies Wine for the Windows test suite: a prefix of our own, headless
# consoles, no crash dialog, and a warm server whose background services do
# not hold the test runner's pipes.
#
#   tools/wine-env.sh [prefix]     (default: build/.wine, the windows preset's)
#
# Run it on the real clock (tools/wine-run.sh does, whatever clock it is
# started under): a prefix made under a clock in the past is "updated" by
# the next start on the real clock.
#
# Without this, every test pays about 3 s for Wine's start-up, and when the
# first test starts Wine's services those inherit ctest's output pipe and
# ctest waits for it to close for ever.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
# Debian's Wine has no preloader, the part that reserves the addresses Wine
# needs before anything else is mapped. Its loader sits at 0x7d000000 and the
# kernel puts the heap at a random distance above it, up to 1 GiB, so a rare
# start finds its own fixed addresses taken and stops at once: status 1 and,
# as WINEDEBUG=-all hides Wine's error, nothing printed (cmd.exe's "Can't
# recognize" when it is a program cmd starts). Without address randomization,
# which every process started from here inherits, the layout is the same at
# every start. Where it cannot be turned off (a seccomp profile), the script
# goes on without.
if [ "${wine_norandom_pid-}" != "$$" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  wine_norandom_pid=$$ exec setarch "$(uname -m)" -R sh "$0" "$@"
fi
unset wine_norandom_pid
WINEPREFIX=$(mkdir -p "${1:-$root/build/.wine}" && cd "${1:-$root/build/.wine}" && pwd)
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

# Wine's server and services keep open every file they are given.
quiet() { "$@" </dev/null >/dev/null 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; }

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
# Wine "updates" the prefix, and prints that it did, whenever a new server
# finds the time in this file older than its own files. Tests run programs
# under clocks years in the past, and an update in the middle of a run can
# lose that program's output. "disable" turns the check off for good.
printf 'disable\n' >"$WINEPREFIX/.update-timestamp"

# Keep the server for 2 minutes after the last program ends, which spans the
# test run; it exits by itself afterwards. Fails harmlessly when one already
# runs. A session of its own: stopping a test's process group must not stop it.
quiet setsid -w wineserver -p120 || true
# Start the services now, their standard streams on /dev/null.
quiet setsid -w wine wineboot
