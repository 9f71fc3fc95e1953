#!/bin/sh
# permina.exe started as its users start it, under Wine in a real terminal
# (a tmux pane): typed at from Wine's cmd.exe (code pages 437 and 932) and
# from an interactive bash, interrupted with Ctrl+C from bash, and
# redirected from and to files in cmd.exe with the result file read by the
# very next command; the quick-reference table asked for in Japanese; the
# exit statuses that cmd.exe sees.
#
#   tools/wine-run.sh sh shell_test.sh PERMINA_EXE [PART]   (WINEPREFIX and WINEDEBUG from there)
#
# PART 1 is cmd.exe typed at and bash, PART 2 cmd.exe with files, the table
# and exit statuses; without PART, both. Each start of Wine's cmd.exe takes
# seconds, so ctest runs the two parts beside each other.
#
# Wine's cmd.exe, unlike Windows', ends by a Ctrl+C typed while it waits
# for a program, so Ctrl+C is tried from bash.
#
# A shell waits for the process it started and no other: while the dialogue
# goes on, no shell prompt may appear, and nothing typed may reach the shell.
set -u
exe=$1
part=${2:-all}
wants() { [ "$part" = all ] || [ "$part" = "$1" ]; }
work=$(mktemp -d)
sock="permina-shells-$$"
t() { tmux -L "$sock" "$@"; }
cleanup() { t kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cp "$exe" "$work/permina.exe"
failures=0

screen() { t capture-pane -p -J -S - -t s 2>/dev/null | grep -v '^$'; }
fail() {
  echo "FAIL $case: $1"
  screen | tail -25 | sed 's/^/  | /'
  failures=$((failures + 1))
  return 1
}
# Waits up to 60 s until the screen holds $2 lines matching the regular
# expression $1 (default 1): a ceiling for a start under Wine on a machine
# busy with other builds, not a measure.
wait_for() {
  i=0
  while [ $i -lt 600 ]; do
    [ "$(screen | grep -c -E -- "$1")" -ge "${2:-1}" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
# Whether a process of the program runs under this Wine prefix (a Windows
# process's first argument is its program's path).
program_running() {
  for p in /proc/[0-9]*; do
    # A process may end while it is looked at.
    case $( (tr '\0' '\n' <"$p/cmdline") 2>/dev/null | head -n 1) in
      *permina.exe) (tr '\0' '\n' <"$p/environ") 2>/dev/null | grep -q -x "WINEPREFIX=$WINEPREFIX" && return 0 ;;
    esac
  done
  return 1
}
type_line() { t send-keys -t s -l "$1"; t send-keys -t s Enter; }
start_pane() { t -f /dev/null new-session -d -s s -x 200 -y 60 "cd '$work' && $1; sleep 600"; }
end_pane() { t kill-session -t s 2>/dev/null; sleep 0.2; }

# The Windows prompt of cmd.exe, such as Z:\tmp\x>, and bash's, set below.
cmd_prompt='^[A-Z]:\\[^>]*>'
bash_prompt='SHELL\$ '
header_end='元号は小文字でも可'
report='^入力された生年月日: 2020年5月15日$'
farewell='^(> )?プログラムを終了します。$'
leaked="Can't recognize|認識されていません|command not found|Invalid handle|無効なハンドル"

# The dialogue typed at from a shell: $1 the shell's prompt, $2 the number
# of prompts on screen before the program starts.
dialogue() {
  prompt=$1 before=$2
  wait_for "$header_end" || { fail "no header"; return; }
  wait_for '^>$' || { fail "no dialogue prompt"; return; }
  sleep 1
  [ "$(screen | grep -c -E "$prompt")" -eq "$before" ] || { fail "the shell prompt came back during the dialogue"; return; }
  type_line 'R2.5.15'
  wait_for "$report" || { fail "R2.5.15 not answered"; return; }
  type_line '令和2.5.15'
  wait_for "$report" 2 || { fail "令和2.5.15 not answered"; return; }
  type_line '2020/5/15'
  wait_for '^エラー: 無効な日付形式' || { fail "no error line"; return; }
  sleep 0.5
  [ "$(screen | grep -c -E "$prompt")" -eq "$before" ] || { fail "the shell prompt came back during the dialogue"; return; }
  type_line 'q'
  wait_for "$farewell" || { fail "no farewell line"; return; }
  wait_for "$prompt" $((before + 1)) || { fail "the shell prompt did not come back"; return; }
  screen | tail -1 | grep -q -E "$prompt" || { fail "the shell prompt is not last"; return; }
  if screen | grep -q -E "$leaked"; then fail "typed text reached the shell"; return; fi
  return 0
}

if ! locale -a 2>/dev/null | grep -q -i '^ja_JP\.utf-\?8$'; then
  # Wine shows Japanese on code page 932 only when the Unix locale exists.
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 >/dev/null 2>&1 || echo "note: the ja_JP.UTF-8 locale could not be made"
fi

# Part 1: cmd.exe on code page 437 (LANG=C.UTF-8) and 932 (LANG=ja_JP.UTF-8), bash.
if wants 1; then
for lang_cp in C.UTF-8:437 ja_JP.UTF-8:932; do
  lang=${lang_cp%:*} cp=${lang_cp#*:}
  case="cmd.exe, code page $cp"
  start_pane "env -u NO_COLOR LANG=$lang wine cmd"
  if wait_for "$cmd_prompt"; then
    type_line 'chcp'
    wait_for ": $cp\$" || fail "the console's code page is not $cp"
    type_line 'permina.exe'
    if dialogue "$cmd_prompt" 2; then
      type_line 'echo code=%ERRORLEVEL%'
      if wait_for '^code=0$'; then echo "ok   $case"; else fail "exit status not 0"; fi
    fi
  else
    fail "cmd.exe did not start"
  fi
  end_pane
done

# An interactive bash, which gives each command a process group of its own
# and takes the terminal back when that command returns.
case="bash -i"
start_pane "env -u NO_COLOR PS1='SHELL\$ ' bash --norc --noprofile -i"
if wait_for "$bash_prompt"; then
  type_line 'wine permina.exe'
  if dialogue "$bash_prompt" 1; then
    type_line 'echo status=$?'
    if wait_for '^status=0$'; then echo "ok   $case"; else fail "exit status not 0"; fi
  fi
else
  fail "bash did not start"
fi
end_pane

# Ctrl+C during the dialogue ends it; the prompt comes back and no process
# of the program is left.
case="bash -i, Ctrl+C"
start_pane "env -u NO_COLOR PS1='SHELL\$ ' bash --norc --noprofile -i"
if wait_for "$bash_prompt"; then
  type_line 'wine permina.exe'
  if wait_for "$header_end" && wait_for '^>$'; then
    type_line 'R2.5.15'
    wait_for "$report" || fail "R2.5.15 not answered"
    t send-keys -t s C-c
    if wait_for "$bash_prompt" 2; then
      # The copy that holds the dialogue ends after the process it was
      # started by; under Wine on a busy machine that can take seconds. Gone
      # means unseen for a whole second: one look at /proc can miss a
      # process that is just then changing (Wine rewrites its command line).
      i=0
      unseen=0
      while [ $unseen -lt 10 ] && [ $i -lt 600 ]; do
        if program_running; then unseen=0; else unseen=$((unseen + 1)); fi
        sleep 0.1
        i=$((i + 1))
      done
      if [ $unseen -lt 10 ]; then
        fail "a permina process is left"
      elif screen | grep -q -E "$leaked"; then
        fail "typed text reached the shell"
      else
        echo "ok   $case"
      fi
    else
      fail "Ctrl+C did not give the prompt back"
    fi
  else
    fail "no dialogue"
  fi
else
  fail "bash did not start"
fi
end_pane

fi  # part 1

if wants 2; then
# Redirected from a file saved by Notepad (UTF-8 signature, CR LF) to a file
# that the next command reads at once: it is complete, and the same bytes
# as those of the dialogue run directly.
case="cmd.exe, redirected to a file"
{
  printf '\357\273\277'
  printf '%s\r\n' 2020.5.15 R2.5.15 '令和2.5.15' 2020/5/15 S64.1.7 2100.2.29 q
} >"$work/in.txt"
start_pane "env -u NO_COLOR wine cmd"
if wait_for "$cmd_prompt"; then
  type_line 'permina.exe --run < in.txt > direct.txt'
  wait_for "$cmd_prompt" 2 || fail "no prompt after the direct run"
  type_line 'permina.exe < in.txt > out.txt & copy /b out.txt seen.txt > nul & echo copied'
  if wait_for '^copied$'; then
    if [ ! -s "$work/seen.txt" ]; then
      fail "the file was empty when the next command read it"
    elif ! cmp -s "$work/seen.txt" "$work/direct.txt"; then
      fail "the file read at once differs from the dialogue's output"
      diff "$work/direct.txt" "$work/seen.txt" | head -10
    elif ! tail -n 1 "$work/seen.txt" | grep -q -E "$farewell"; then
      fail "the file does not end with the farewell line"
    elif [ "$(grep -m 1 '^> ' "$work/seen.txt")" != "> ------------------------------------" ]; then
      fail "the first date, behind the UTF-8 signature, was not answered"
    else
      echo "ok   $case"
    fi
  else
    fail "the command line did not finish"
  fi
else
  fail "cmd.exe did not start"
fi
end_pane

# The quick-reference table asked for in Japanese on code page 932, written
# to a file that the next command reads at once: the bytes of the
# end-to-end case; a year past its era gets status 2.
case="cmd.exe, code page 932, --table"
here=$(cd "$(dirname "$0")" && pwd)
start_pane "env -u NO_COLOR LANG=ja_JP.UTF-8 wine cmd"
if wait_for "$cmd_prompt"; then
  type_line 'permina.exe --table 令和9年度 > table.txt & copy /b table.txt table-seen.txt > nul & echo copied'
  if ! wait_for '^copied$'; then
    fail "the command line did not finish"
  elif ! cmp -s "$work/table-seen.txt" "$here/../e2e/cases/table_2027.out"; then
    fail "the table read at once differs from the end-to-end case"
    diff "$here/../e2e/cases/table_2027.out" "$work/table-seen.txt" | head -10
  else
    type_line 'permina.exe --table 平成32'
    type_line 'echo code=%ERRORLEVEL%'
    if ! wait_for '^code=[0-9]+$'; then fail "no status after --table 平成32"
    elif ! screen | grep -q '^code=2$'; then fail "--table 平成32: $(screen | grep '^code=')"
    elif ! screen | grep -q '^エラー: --table の年度: 「平成32」は平成の期間外です'; then fail "no error line for 平成32"
    else echo "ok   $case"; fi
  fi
else
  fail "cmd.exe did not start"
fi
end_pane

# Exit statuses as cmd.exe sees them: 0 for a run redirected from and to
# files, 1 for input it could not read (a line too long) and for a mistyped
# roster name, 2 for an unknown option; --help and --version answer at once
# from the console, whose input never ends by itself.
case="cmd.exe, exit statuses"
{
  printf '2020.5.15\r\n'
  head -c 70000 /dev/zero | tr '\0' 1
  printf '\r\n'
} >"$work/long.txt"
start_pane "env -u NO_COLOR wine cmd"
if wait_for "$cmd_prompt"; then
  ok=1
  for step in 'permina.exe < in.txt > out.txt:0' 'permina.exe < long.txt > long-out.txt:1' \
              'permina.exe --bogus:2' 'permina.exe 名薄.csv:1' 'permina.exe --version:0' 'permina.exe -h:0'; do
    command=${step%:*} want=${step##*:}
    seen=$(screen | grep -c '^code=')
    type_line "$command"
    type_line "echo code=%ERRORLEVEL%"
    if ! wait_for "^code=[0-9]+\$" $((seen + 1)); then
      fail "no status after $command"; ok=0; break
    fi
    got=$(screen | grep '^code=' | tail -n 1)
    [ "$got" = "code=$want" ] || { fail "$command: $got, not code=$want"; ok=0; }
  done
  if [ $ok = 1 ]; then
    if ! screen | grep -q '^permina [0-9]'; then fail "no version shown"
    elif ! screen | grep -q '^使い方: permina'; then fail "no usage shown"
    elif ! screen | grep -q '^エラー: 不明なオプションです: --bogus'; then fail "no error line for --bogus"
    elif ! screen | grep -q '^エラー: 入力の読み取り中に問題が発生しました'; then fail "no read-error line"
    elif ! screen | grep -q '^エラー: ファイルが見つかりません: 名薄.csv$'; then fail "no error line for a mistyped name"
    elif screen | grep -q "$header_end"; then fail "a mistyped name started the dialogue"
    else echo "ok   $case"; fi
  fi
else
  fail "cmd.exe did not start"
fi
end_pane

fi  # part 2

[ $failures -eq 0 ] && echo "all shell cases passed"
exit $((failures > 0))
