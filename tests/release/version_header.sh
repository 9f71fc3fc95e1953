#!/bin/sh
# The program's own header names the project version: its major and minor
# parts, the version that the resources and the packages carry.
#
#   version_header.sh MAJOR.MINOR PROGRAM [RUNNER...]
set -u
version=$1 prog=$2
shift 2
expected="『 ペルミナ Ver.$version 』"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
started=$(date +%s%N)
"$@" "$prog" --run </dev/null >"$work/out" 2>"$work/err"
rc=$?
took=$((($(date +%s%N) - started) / 1000000))
first=$(head -n 1 "$work/out")
if [ "$first" != "$expected" ]; then
  echo "FAIL: the header is \"$first\", the project version wants \"$expected\""
  # What the run said: Wine's own messages land on standard error.
  echo "     exit status $rc after $took ms, $(wc -c <"$work/out") bytes out; standard error: $(head -c 1000 "$work/err")"
  exit 1
fi
echo "ok   $expected"
