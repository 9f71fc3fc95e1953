#!/bin/sh
# The program's own header names the project version: its major and minor
# parts, the version that the resources and the packages carry.
#
#   version_header.sh MAJOR.MINOR PROGRAM [RUNNER...]
set -u
version=$1 prog=$2
shift 2
expected="『 ペルミナ Ver.$version 』"
first=$("$@" "$prog" --run </dev/null | head -n 1)
if [ "$first" != "$expected" ]; then
  echo "FAIL: the header is \"$first\", the project version wants \"$expected\""
  exit 1
fi
echo "ok   $expected"
