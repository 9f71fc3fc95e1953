#!/bin/sh
# End-to-end check of the built program: each cases/NAME.in is piped to the
# program with its clock fixed (cases/NAME.clock, default 2025-06-01 09:00:00
# in UTC+9), and standard output and standard error must equal cases/NAME.out
# and cases/NAME.err (empty when absent) byte for byte. Both the relaunching
# start (no argument) and --run are checked, and the exit status must be 0.
#
#   run.sh PROGRAM [RUNNER...]     RUNNER: a command to run PROGRAM with (wine)
#   run.sh --update PROGRAM        rewrite the expected files from PROGRAM
#   run.sh --real-clock PROGRAM    for builds that faketime cannot drive
#                                  (sanitizers): the real clock, and only the
#                                  lines that do not depend on the date compared
set -u
update=0
realclock=0
if [ "${1:-}" = --update ]; then update=1; shift; fi
if [ "${1:-}" = --real-clock ]; then realclock=1; shift; fi
# Echoes, error lines and the farewell do not depend on the day of the run.
with_clock() { if [ $realclock = 1 ]; then "$@"; else faketime -f "$clock" "$@"; fi; }
dateless() { grep -a -E '^(> )?(エラー|入力された生年月日: |プログラムを終了)' "$1"; }
prog=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

for input in "$here"/cases/*.in; do
  name=$(basename "$input" .in)
  clock="2025-06-01 09:00:00"
  [ -f "$here/cases/$name.clock" ] && clock=$(cat "$here/cases/$name.clock")
  for mode in relaunch run; do
    arg=""
    [ $mode = run ] && arg="--run"
    # Into files, read on the very next line, as a script of a user's would:
    # the program has finished writing when it returns.
    # shellcheck disable=SC2086
    TZ=JST-9 NO_COLOR= TERM=xterm with_clock "$@" "$prog" $arg <"$input" >"$work/out" 2>"$work/err"
    echo $? >"$work/rc"
    if [ $realclock = 1 ]; then
      dateless "$work/out" >"$work/out.cut"
      dateless "$here/cases/$name.out" >"$work/expected.cut"
    fi
    rc=$(cat "$work/rc")
    if [ $update = 1 ]; then
      cp "$work/out" "$here/cases/$name.out"
      if [ -s "$work/err" ]; then cp "$work/err" "$here/cases/$name.err"; else rm -f "$here/cases/$name.err"; fi
      break
    fi
    expected_err=/dev/null
    [ -f "$here/cases/$name.err" ] && expected_err="$here/cases/$name.err"
    if [ $rc != 0 ]; then
      echo "FAIL $name ($mode): exit status $rc"; fail=1
    elif [ $realclock = 1 ] && ! cmp -s "$work/out.cut" "$work/expected.cut"; then
      echo "FAIL $name ($mode): standard output differs"; diff "$work/expected.cut" "$work/out.cut" | head -20; fail=1
    elif [ $realclock = 0 ] && ! cmp -s "$work/out" "$here/cases/$name.out"; then
      echo "FAIL $name ($mode): standard output differs"; diff "$here/cases/$name.out" "$work/out" | head -20; fail=1
    elif ! cmp -s "$work/err" "$expected_err"; then
      echo "FAIL $name ($mode): standard error differs"; cat "$work/err"; fail=1
    elif grep -q "$(printf '\033')" "$work/out"; then
      echo "FAIL $name ($mode): escape byte in piped output"; fail=1
    else
      echo "ok   $name ($mode)"
    fi
  done
done
exit $fail
