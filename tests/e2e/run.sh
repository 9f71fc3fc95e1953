#!/bin/sh
# End-to-end check of the built program: each cases/NAME.in is piped to the
# program with its clock fixed (cases/NAME.clock, default 2025-06-01 09:00:00
# in UTC+9), and standard output and standard error must equal cases/NAME.out
# and cases/NAME.err (empty when absent) byte for byte. Both the relaunching
# start (no argument) and --run are checked, and the exit status must be
# cases/NAME.status (default 0). A case with cases/NAME.args is a start with
# those arguments instead, one to a line (standard input from NAME.in when
# there is one, else empty), started once.
#
# Then the shell-level cases: --help, --version and an unknown option answer
# at once with their status, reading nothing (standard input is a pipe that
# never closes); output to a full disk (/dev/full), to a closed standard
# output and to a reader that goes early (| head -c 100), with endless input:
# the program stops promptly with status 1 and the write-error line. Natively
# and as root, also a start where the program cannot find its own path (an
# empty /proc in a mount namespace): the same dialogue, in this process.
#
#   run.sh PROGRAM [RUNNER...]     RUNNER: a command to run PROGRAM with (wine)
#   run.sh --update PROGRAM        rewrite the expected files from PROGRAM
#   run.sh --real-clock PROGRAM    for builds that faketime cannot drive
#                                  (sanitizers): the real clock, and only the
#                                  lines that do not depend on the date compared
#                                  (of a start with arguments, all lines when
#                                  it has no NAME.clock)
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
runner="$*"  # words without spaces, as RUNNER is given
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
# What a run said, for its failure: the exit status, the time taken and
# standard error, where Wine's own messages land (a prefix update, the time
# limit of tools/wine-run.sh). `took`: the run's milliseconds.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
said() {
  echo "     exit status $(cat "$work/rc") after $took ms, $(wc -c 2>/dev/null <"$work/out" || echo 0) bytes out;" \
    "standard error: $(head -c 1000 "$work/err")"
}

for name in $(for f in "$here"/cases/*.in "$here"/cases/*.args; do [ -f "$f" ] && basename "${f%.*}"; done | sort -u); do
  input=$here/cases/$name.in
  [ -f "$input" ] || input=/dev/null
  clock="2025-06-01 09:00:00"
  [ -f "$here/cases/$name.clock" ] && clock=$(cat "$here/cases/$name.clock")
  modes="relaunch run"
  [ -f "$here/cases/$name.args" ] && modes=args
  for mode in $modes; do
    started=$(now_ms)
    # Into files, read on the very next line, as a script of a user's would:
    # the program has finished writing when it returns.
    if [ "$mode" = args ]; then
      # One argument to a line, spaces and all.
      (
        set --
        while IFS= read -r a || [ -n "$a" ]; do set -- "$@" "$a"; done <"$here/cases/$name.args"
        # shellcheck disable=SC2086
        TZ=JST-9 NO_COLOR="" TERM=xterm with_clock $runner "$prog" "$@" <"$input" >"$work/out" 2>"$work/err"
      )
    else
      arg=""
      [ "$mode" = run ] && arg="--run"
      # shellcheck disable=SC2086
      TZ=JST-9 NO_COLOR= TERM=xterm with_clock "$@" "$prog" $arg <"$input" >"$work/out" 2>"$work/err"
    fi
    echo $? >"$work/rc"
    took=$(($(now_ms) - started))
    # Under the real clock, a start with arguments is whole unless it has a
    # clock of its own: what it writes does not depend on the date.
    cut=0
    if [ $realclock = 1 ] && { [ "$mode" != args ] || [ -f "$here/cases/$name.clock" ]; }; then
      cut=1
      dateless "$work/out" >"$work/out.cut"
      dateless "$here/cases/$name.out" >"$work/expected.cut"
    fi
    rc=$(cat "$work/rc")
    expected_rc=0
    [ -f "$here/cases/$name.status" ] && expected_rc=$(cat "$here/cases/$name.status")
    if [ $update = 1 ]; then
      cp "$work/out" "$here/cases/$name.out"
      if [ -s "$work/err" ]; then cp "$work/err" "$here/cases/$name.err"; else rm -f "$here/cases/$name.err"; fi
      break
    fi
    expected_err=/dev/null
    [ -f "$here/cases/$name.err" ] && expected_err="$here/cases/$name.err"
    if [ "$rc" != "$expected_rc" ]; then
      echo "FAIL $name ($mode): exit status $rc, not $expected_rc"; said; fail=1
    elif [ $cut = 1 ] && ! cmp -s "$work/out.cut" "$work/expected.cut"; then
      echo "FAIL $name ($mode): standard output differs"; diff "$work/expected.cut" "$work/out.cut" | head -20; said; fail=1
    elif [ $cut = 0 ] && ! cmp -s "$work/out" "$here/cases/$name.out"; then
      echo "FAIL $name ($mode): standard output differs"; diff "$here/cases/$name.out" "$work/out" | head -20; said; fail=1
    elif ! cmp -s "$work/err" "$expected_err"; then
      echo "FAIL $name ($mode): standard error differs"; said; fail=1
    elif grep -q "$(printf '\033')" "$work/out"; then
      echo "FAIL $name ($mode): escape byte in piped output"; fail=1
    else
      echo "ok   $name ($mode)"
    fi
  done
done
[ $update = 1 ] && exit $fail

# shell-level cases ----------------------------------------------------------
version=$(sed -n 's/^project(permina VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1: $2"; fail=1; }
# A pipe that never closes: whoever reads it waits for ever.
mkfifo "$work/never"
exec 3<>"$work/never"
option_case() {  # option_case NAME STATUS ARGUMENT
  # shellcheck disable=SC2086
  started=$(now_ms)
  NO_COLOR= timeout 60 $runner "$prog" "$3" <&3 >"$work/out" 2>"$work/err"
  rc=$?
  echo $rc >"$work/rc"
  took=$(($(now_ms) - started))
  if [ $rc = 124 ]; then bad "$1" "still running after 60 s: it waits for input"
  elif [ $rc != "$2" ]; then bad "$1" "exit status $rc, not $2"
  else return 0
  fi
  said
  return 1
}
if option_case "--help" 0 --help; then
  if ! head -n 1 "$work/out" | grep -q '^使い方: permina'; then bad "--help" "no usage text: $(head -c 200 "$work/out")"
  elif ! grep -q '^終了ステータス:' "$work/out" || ! grep -q 'PERMINA_EAST_ASIAN' "$work/out"; then
    bad "--help" "the exit statuses or the environment are missing"
  elif [ -s "$work/err" ]; then bad "--help" "standard error: $(cat "$work/err")"
  else ok "--help"; fi
fi
for opt in --version -V; do
  option_case "$opt" 0 $opt || continue
  if [ "$(head -n 1 "$work/out")" != "permina $version" ]; then bad "$opt" "first line: $(head -n 1 "$work/out")"
  elif [ "$(grep -c '' "$work/out")" != 2 ]; then bad "$opt" "not two lines"
  elif [ -s "$work/err" ]; then bad "$opt" "standard error: $(cat "$work/err")"
  else ok "$opt (permina $version)"; fi
done
if option_case "unknown option" 2 --bogus; then
  printf 'エラー: 不明なオプションです: --bogus\n使い方は「permina --help」で表示されます。\n' >"$work/want"
  if [ -s "$work/out" ]; then bad "unknown option" "standard output: $(head -c 200 "$work/out")"
  elif ! cmp -s "$work/err" "$work/want"; then bad "unknown option" "standard error: $(cat "$work/err")"
  else ok "unknown option"; fi
fi
exec 3<&-

# Output that cannot be written, with endless input: the program must stop
# by itself (nothing more is read), within the time limit.
write_error="エラー: 出力の書き込み中に問題が発生しました: "
output_case() {  # output_case NAME; $work/rc and $work/err filled, $started set
  name=$1
  rc=$(cat "$work/rc")
  took=$(($(now_ms) - started))
  if [ "$rc" = 124 ]; then bad "$name" "still running after 120 s"
  elif [ "$rc" != 1 ]; then bad "$name" "exit status $rc, not 1"
  elif [ "$(grep -c '' "$work/err")" != 1 ] || ! grep -q "^$write_error." "$work/err"; then
    bad "$name" "standard error differs"
  else ok "$name: $(cat "$work/err")"; return; fi
  echo "     exit status $rc after $took ms; standard error: $(head -c 1000 "$work/err")"
}
for arg in "" --run; do
  mode=${arg:-relaunch}
  # shellcheck disable=SC2086
  started=$(now_ms)
  yes 2020.5.15 | NO_COLOR= timeout 120 "$@" "$prog" $arg >/dev/full 2>"$work/err"
  echo $? >"$work/rc"
  output_case "full disk ($mode)"
  # shellcheck disable=SC2086
  started=$(now_ms)
  yes 2020.5.15 | NO_COLOR= timeout 120 "$@" "$prog" $arg 2>"$work/err" >&-
  echo $? >"$work/rc"
  output_case "closed standard output ($mode)"
  # shellcheck disable=SC2086
  started=$(now_ms)
  { yes 2020.5.15 | NO_COLOR= timeout 120 "$@" "$prog" $arg 2>"$work/err"; echo $? >"$work/rc"; } | head -c 100 >/dev/null
  output_case "reader gone early ($mode)"
done

# No /proc: the path of the program cannot be found, so this process holds
# the dialogue. Needs root for the mount namespace; not for sanitized builds
# (--real-clock), whose leak checker needs /proc itself.
if [ $# = 0 ] && [ $realclock = 0 ] && [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
  input=$here/cases/road.in
  # shellcheck disable=SC2016
  TZ=JST-9 NO_COLOR= TERM=xterm faketime -f "2025-06-01 09:00:00" unshare --mount --fork sh -c \
    'mount -t tmpfs none /proc && exec "$0"' "$prog" <"$input" >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc != 0 ]; then bad "no /proc" "exit status $rc: $(cat "$work/err")"
  elif ! cmp -s "$work/out" "$here/cases/road.out"; then
    bad "no /proc" "standard output differs"; diff "$here/cases/road.out" "$work/out" | head -10
  elif [ -s "$work/err" ]; then bad "no /proc" "standard error: $(cat "$work/err")"
  else ok "no /proc: the dialogue in the starting process"; fi
fi
exit $fail
