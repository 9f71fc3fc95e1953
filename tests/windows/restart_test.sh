#!/bin/sh
# Whatever ran before, and under whatever clock: the first Windows program
# after the wineserver has exited gives its whole output and nothing from
# Wine, be it started under a clock years in the past or on the real one.
# Such a start used to make Wine "update" the prefix (its message on
# standard error, the program's output lost) or give the server a frozen
# clock on which its time-outs never fired.
#
#   tools/wine-run.sh sh restart_test.sh PERMINA_EXE   (WINEPREFIX from there)
#
# It stops the server of the prefix, so no other test may run meanwhile
# (RUN_SERIAL); at the end the server and the services run again, started
# as tools/wine-run.sh starts them, their standard streams on /dev/null.
set -u
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cases=$root/tests/e2e/cases
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
clock="2025-06-01 09:00:00"

stop_server() { wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# check NAME EXPECTED_OUTPUT: the run's status 0, its whole output, nothing
# on standard error; what the run said when not.
check() {
  rc=$(cat "$work/rc")
  if [ "$rc" != 0 ]; then why="exit status $rc"
  elif grep -q 'has been updated' "$work/err"; then why="Wine updated the prefix"
  elif ! cmp -s "$work/out" "$2"; then why="standard output differs"; diff "$2" "$work/out" | head -10
  elif [ -s "$work/err" ]; then why="standard error not empty"
  else echo "ok   $1 ($took ms)"; return; fi
  echo "FAIL $1: $why"
  echo "     exit status $rc after $took ms, $(wc -c <"$work/out") bytes out; standard error: $(head -c 1000 "$work/err")"
  failures=$((failures + 1))
}

# As every test starts Wine: through tools/wine-run.sh, under faketime (the
# dialogue, which starts a copy of itself) and on the real clock (a table,
# the same on any day).
stop_server
started=$(now_ms)
TZ=JST-9 NO_COLOR= TERM=xterm WINE_RUN_TIMEOUT=120 faketime -f "$clock" sh "$root/tools/wine-run.sh" wine "$exe" \
  <"$cases/road.in" >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
took=$(($(now_ms) - started))
check "server stopped, then a start under faketime" "$cases/road.out"

stop_server
started=$(now_ms)
NO_COLOR= WINE_RUN_TIMEOUT=120 sh "$root/tools/wine-run.sh" wine "$exe" --table 2027 \
  </dev/null >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
took=$(($(now_ms) - started))
check "server stopped, then a start on the real clock" "$cases/table_2027.out"

# Should the server exit between tools/wine-run.sh's look and the program's
# start, the program starts it itself, under the faked clock: the server
# must not take that clock (FAKETIME_SKIP_CMDS, exported by wine-run.sh).
# faketime returns only once every process it started has ended, the server
# and its services included; on a frozen clock the server never would.
stop_server
started=$(now_ms)
TZ=JST-9 NO_COLOR= TERM=xterm timeout --kill-after=5 90 faketime -f "$clock" wine "$exe" --run \
  <"$cases/road.in" >"$work/out" 2>"$work/err"
echo $? >"$work/rc"
took=$(($(now_ms) - started))
[ "$(cat "$work/rc")" = 124 ] && echo "     (still running after 90 s: the server took the frozen clock)"
check "server stopped, then wine itself under faketime" "$cases/road.out"

[ "$(cat "$WINEPREFIX/.update-timestamp")" = disable ] || {
  echo "FAIL the prefix's .update-timestamp holds $(head -c 100 "$WINEPREFIX/.update-timestamp"), not disable"
  failures=$((failures + 1))
}

# The server and the services for the tests after this one, as wine-run.sh
# starts them.
stop_server
sh "$root/tools/wine-run.sh" true
[ $failures = 0 ] && echo "all restart cases passed"
exit $((failures > 0))
