#!/bin/sh
# The release gate: the programs as shipped, taken out of the files in DIST
# (nothing is installed), must pass what the build trees' programs pass.
#
#   gate.sh [--lintian-checked] [--page-tested=FILE] DIST
#
# DIST holds the zip, the .deb and the page of `make dist`. The options are
# for `make test`, where the gate follows `make dist` at once and the same
# bytes need no second run: --lintian-checked, make dist has just run lintian
# on this .deb; --page-tested=FILE, FILE holds the SHA-256 of a page that
# passed all of tests/web/run.sh (it writes it), and the page check is left
# out when the shipped page has that digest.
#
# - lintian reports no error, no warning and no unused override on the .deb.
# - The zip holds permina.exe and README.txt, nothing else; the exe carries no
#   debug section, no time stamp and a right checksum; README.txt is UTF-8
#   with its signature and CRLF line ends (Notepad on Windows 7 and 8).
# - Both programs run the end-to-end cases (the exe under Wine).
# - Every input of the committed fuzz corpora of the date parser and of the
#   dialogue goes to both programs with --run, the clock pinned; standard
#   output, standard error and the exit status of permina.exe must equal the
#   Linux program's.
# - The page, opened from file:// in headless Chromium, answers one date and
#   converts one roster as the Linux program does (tests/web/run.sh --gate).
#
# Wine runs through tools/wine-run.sh, in the prefix that tools/wine-env.sh
# readies (build/.wine), with its server on the real clock.
set -u
lintian_checked="" page_tested=""
while :; do
  case "${1:-}" in
    --lintian-checked) lintian_checked=1; shift ;;
    --page-tested=*) page_tested=${1#--page-tested=}; shift ;;
    *) break ;;
  esac
done
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wine_run="sh $root/tools/wine-run.sh wine"
fail=0
failed() { echo "FAIL $*"; fail=1; }

zip=$(ls "$dist"/permina-*-windows-x86_64.zip) || exit 1
deb=$(ls "$dist"/permina_*_amd64.deb) || exit 1
unzip -q "$zip" -d "$work/zip" || exit 1
dpkg-deb -x "$deb" "$work/deb" || exit 1
exe=$work/zip/permina.exe
linux=$work/deb/usr/bin/permina

# The zip's contents.
members=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$members" = "permina.exe README.txt " ] || failed "zip members: $members"
if x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug'; then failed "permina.exe has debug sections"; fi
python3 "$root/tools/pe_header.py" check "$exe" || fail=1
readme=$work/zip/README.txt
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || failed "README.txt lacks the UTF-8 signature"
cr=$(printf '\r')
[ "$(grep -c "$cr\$" "$readme")" = "$(grep -c '' "$readme")" ] || failed "README.txt has lines without CRLF"
echo "checked the zip: members, sections, PE header, README.txt"

# The package: lintian with no error and no warning.
if [ -n "$lintian_checked" ]; then
  echo "lintian: checked by make dist on this .deb"
elif lintian_out=$(sh "$root/tools/lintian-check.sh" "$deb" 2>&1); then
  echo "lintian: no error, no warning, no unused override"
else
  failed "lintian: $lintian_out"
fi

# The end-to-end cases and the rosters. The Windows program's run beside the
# Linux program's: Wine waits as much as it works. A failure is a FAIL line
# in a log, shown below.
# shellcheck disable=SC2086
(
  sh "$root/tests/e2e/run.sh" "$exe" $wine_run >"$work/e2e-windows" 2>&1 || echo "FAIL the Windows program's end-to-end cases"
  python3 "$root/tests/roster/run.py" "$exe" $wine_run || echo "FAIL the Windows program's roster mode"
) >"$work/suites-windows" 2>&1 &
windows_suites=$!
(
  sh "$root/tests/e2e/run.sh" "$linux" >"$work/e2e-linux" 2>&1 || echo "FAIL the Linux program's end-to-end cases"
  python3 "$root/tests/roster/run.py" "$linux" || echo "FAIL the Linux program's roster mode"
) >"$work/suites-linux" 2>&1
wait $windows_suites
for log in "$work/e2e-windows" "$work/e2e-linux"; do
  grep -v '^ok ' "$log"
  echo "end-to-end ${log##*-}: $(grep -c '^ok ' "$log") passed"
done
# Rosters through both shipped programs, to the same result file.
cat "$work/suites-windows" "$work/suites-linux"
if grep -q '^FAIL' "$work/suites-windows" "$work/suites-linux"; then fail=1; fi

# The fuzz corpora. A dialogue input is a settings byte, then standard input;
# of the settings only the East-Asian width (bit 7) reaches a program whose
# output goes to a pipe. Two workers, each over every second input and in a
# folder of its own; a worker counts what it replayed in its folder.
clock="2025-06-01 09:00:00"
replay() {  # replay FOLDER NAME INPUT EAST_ASIAN
  for side in linux windows; do
    if [ $side = linux ]; then runner=""; prog=$linux; else runner=$wine_run; prog=$exe; fi
    started=$(date +%s%N)
    # shellcheck disable=SC2086
    TZ=JST-9 NO_COLOR= TERM=xterm PERMINA_EAST_ASIAN=$4 faketime -f "$clock" $runner "$prog" --run \
      <"$3" >"$1/$side.out" 2>"$1/$side.err"
    echo $? >"$1/$side.rc"
    took=$((($(date +%s%N) - started) / 1000000))
  done
  for stream in out err rc; do
    if ! cmp -s "$1/linux.$stream" "$1/windows.$stream"; then
      failed "$2: standard $stream differs"
      diff "$1/linux.$stream" "$1/windows.$stream" | head -10
      # What Wine said: its messages land on the program's standard error.
      echo "     permina.exe: exit status $(cat "$1/windows.rc") after $took ms," \
        "$(wc -c <"$1/windows.out") bytes out; standard error: $(head -c 1000 "$1/windows.err")"
      return
    fi
  done
  replayed=$((replayed + 1))
}
replay_half() {  # replay_half 0|1: the inputs at even or at odd places
  folder=$work/replay$1
  mkdir -p "$folder"
  replayed=0 place=0
  for input in "$root"/fuzz/corpus/parse_date/* "$root"/fuzz/corpus/dialogue/*; do
    place=$((place + 1))
    [ $((place % 2)) = "$1" ] || continue
    case $input in
      */dialogue/*)
        settings=$(head -c 1 "$input" | od -An -tu1 | tr -d ' ')
        tail -c +2 "$input" >"$folder/input"
        replay "$folder" "dialogue/${input##*/}" "$folder/input" $(( ${settings:-0} >= 128 )) ;;
      *) replay "$folder" "parse_date/${input##*/}" "$input" 0 ;;
    esac
  done
  echo "$replayed" >"$folder/count"
}
replay_half 0 >"$work/replay0.log" 2>&1 &
other_half=$!
replay_half 1 >"$work/replay1.log" 2>&1
wait $other_half
cat "$work/replay0.log" "$work/replay1.log"
if grep -q '^FAIL' "$work/replay0.log" "$work/replay1.log"; then fail=1; fi
replayed=$(($(cat "$work/replay0/count" 2>/dev/null || echo 0) + $(cat "$work/replay1/count" 2>/dev/null || echo 0)))
echo "fuzz corpora: $replayed inputs answered alike by permina.exe and permina"

# The page as shipped, against the Linux program as shipped.
web=$(ls "$dist"/permina-*-web.html) || exit 1
digest=$(sha256sum "$web" | cut -d' ' -f1)
if [ -n "$page_tested" ] && [ "$(cat "$page_tested" 2>/dev/null)" = "$digest" ]; then
  echo "page: the same bytes as the page that passed tests/web/run.sh ($page_tested)"
elif sh "$root/tests/web/run.sh" --gate "$web" "$linux" "$work/web" >"$work/web.log" 2>&1; then
  echo "page: answered one date and converted one roster as the Linux program does"
else
  cat "$work/web.log"
  failed "the page"
fi

[ $fail = 0 ] && echo "release gate passed"
exit $fail
