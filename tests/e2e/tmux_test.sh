#!/bin/sh
# The program in a real terminal (a tmux pane): the prompt is shown before
# any input arrives, typed dates are answered in color, and q ends it; the
# quick-reference table has its entrance grades in color, one line a row.
#   tmux_test.sh PROGRAM
set -u
prog=$1
sock="permina-test-$$"
session=s
t() { tmux -L "$sock" "$@"; }
cleanup() { t kill-server 2>/dev/null; }
trap cleanup EXIT

fail() { echo "FAIL: $1"; t capture-pane -p -t $session 2>/dev/null | grep -v '^$' | sed 's/^/  | /'; exit 1; }

# Waits up to 10 s for the pane to contain the fixed string $1.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    if t capture-pane -p -t $session | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

t -f /dev/null new-session -d -s $session -x 120 -y 50 \
  "env -u NO_COLOR LANG=C.UTF-8 TERM=xterm-256color TZ=JST-9 faketime -f '2025-06-01 09:00:00' '$prog'; echo EXITED \$?; sleep 30" || fail "tmux did not start"

# tmux drops trailing spaces: the prompt "> " shows as a line holding ">".
wait_for "元号は小文字でも可" || fail "no header"
i=0
until t capture-pane -p -t $session | grep -qx ">"; do
  i=$((i + 1)); [ $i -lt 100 ] || fail "no prompt before input"; sleep 0.1
done
t send-keys -t $session -l "R2.5.15"
t send-keys -t $session Enter
wait_for "【13年後】" || fail "no report for R2.5.15"
colored=$(t capture-pane -p -e -t $session)
printf '%s\n' "$colored" | grep -q "$(printf '\033')\[91m【2年後】" || fail "highlighted row not bright red"
t send-keys -t $session -l "2020/5/15"
t send-keys -t $session Enter
wait_for "エラー: 無効な日付形式" || fail "no error line"
t capture-pane -p -e -t $session | grep -q "$(printf '\033')\[31mエラー" || fail "error line not red"
t send-keys -t $session -l "q"
t send-keys -t $session Enter
wait_for "プログラムを終了します。" || fail "no farewell"
wait_for "EXITED 0" || fail "exit status not 0"

t kill-session -t $session
t -f /dev/null new-session -d -s $session -x 120 -y 50 \
  "env -u NO_COLOR LANG=C.UTF-8 TERM=xterm-256color TZ=JST-9 '$prog' --table 2027; echo EXITED \$?; sleep 30" ||
  fail "tmux did not start"
wait_for "EXITED 0" || fail "--table 2027: exit status not 0"
colored=$(t capture-pane -p -e -t $session)
esc=$(printf '\033')
printf '%s\n' "$colored" | grep -q "^$esc\[91m小学1年生 .*令和2年4月2日～令和3年4月1日" || fail "--table: 小学1年生 not bright red"
printf '%s\n' "$colored" | grep -q "^年長 .*2022年1月1日～4月1日$" || fail "--table: 年長 not a plain line of its own"
echo "ok   tmux"
