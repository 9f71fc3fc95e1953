#!/bin/sh
# Runs COMMAND with the Wine settings of every Windows test and of the
# release gate; every test that starts Wine starts it through this script.
#
#   tools/wine-run.sh wine PROGRAM.exe [ARGS...]   a Windows program
#   tools/wine-run.sh COMMAND [ARGS...]            a script that starts wine itself
#
# - The prefix that tools/wine-env.sh readies (build/.wine; readied here
#   first when it is not) and WINEDEBUG=-all, without which wine warns about
#   wine32 on every start.
# - The wineserver and Wine's services run on the real clock, with their
#   standard streams on /dev/null. A test may run this script under faketime;
#   a server started under a frozen clock never sees its time-outs fire, and
#   services started by a test hold the test's pipes open until they exit.
#   So when no server runs, one is started here, outside the faked clock,
#   before COMMAND; FAKETIME_SKIP_CMDS keeps the clock off a server that
#   COMMAND itself would start should that one have exited meanwhile.
# - A time limit: after WINE_RUN_TIMEOUT seconds (default 300) COMMAND's
#   whole process group is stopped (a program and the copy it starts share
#   it), timeout(1) says so on standard error, and the status is 124.
set -u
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
WINEPREFIX=$root/build/.wine
WINEDEBUG=-all
FAKETIME_SKIP_CMDS=wineserver64,wineserver
export WINEPREFIX WINEDEBUG FAKETIME_SKIP_CMDS

# faketime around this script: the clock is COMMAND's alone.
faked_preload=${LD_PRELOAD-} faked_time=${FAKETIME-}
unset LD_PRELOAD FAKETIME

# Wine's server and services keep every file they were given open for as
# long as they run, so they get none but /dev/null: not the caller's pipes,
# not the lock below (flock -o), and not faketime's pipe (descriptor 4),
# which faketime waits on until every process holding it has ended.
detached() { "$@" </dev/null >/dev/null 2>&1 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; }

if [ ! -f "$WINEPREFIX/.permina-ready" ]; then
  mkdir -p "$root/build"
  detached flock -o "$root/build/.wine.lock" sh "$root/tools/wine-env.sh" "$WINEPREFIX" ||
    { echo "wine-run: tools/wine-env.sh failed" >&2; exit 125; }
fi
# One start at a time looks for the server: a second start must not run
# before the services of the first are up, or it would start them itself.
# wineserver exits with status 2 at once when a server runs for the prefix.
if ! detached flock -o "$WINEPREFIX/.server.lock" sh -c \
     'setsid -w wineserver -p120 || exit 0; setsid -w wine wineboot'; then
  echo "wine-run: Wine's services did not start" >&2
fi

if [ -n "$faked_time" ]; then
  set -- env LD_PRELOAD="$faked_preload" FAKETIME="$faked_time" "$@"
fi
# From a terminal, COMMAND stays in the terminal's foreground group (a
# group of its own would be stopped when it touches the terminal); then only
# COMMAND itself is stopped at the limit.
foreground=""
[ -t 0 ] && foreground=--foreground
exec timeout $foreground --verbose --kill-after=10 "${WINE_RUN_TIMEOUT:-300}" "$@"
