#!/bin/sh
# Runs the Windows suite again and again, in random order two at a time, and
# stops at the first run that fails. A fault in how Wine starts a program
# shows up once in some dozens of runs, so one green `make test-windows` says
# little about it; this is the check that Wine starts are sound.
#
#   tools/soak-windows.sh [runs]     (default 20)
#
# Every run's log is kept in build/windows/soak/; a run also fails when Wine
# printed that it updated its prefix, which loses the output of the program
# it was starting, even where the test itself passed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
case $runs in '' | *[!0-9]* | 0)
  echo "soak-windows: the number of runs must be a whole number above 0: $runs" >&2
  exit 2 ;;
esac

cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows
logs=$root/build/windows/soak
rm -rf "$logs"
mkdir -p "$logs"

i=1
while [ "$i" -le "$runs" ]; do
  log=$logs/run-$i.log
  ./tools/wine-env.sh >"$log" 2>&1
  ./tools/clear-stale-faketime.sh
  start=$(date +%s)
  status=0
  ctest --preset windows --schedule-random -j2 --output-on-failure >>"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    echo "soak-windows: run $i of $runs failed after $took s (ctest status $status): ${summary:-no summary}; log: $log" >&2
    exit 1
  fi
  if grep -q 'has been updated' "$log"; then
    echo "soak-windows: run $i of $runs: Wine updated its prefix during the run; log: $log" >&2
    exit 1
  fi
  echo "soak-windows: run $i of $runs passed in $took s: $summary"
  i=$((i + 1))
done

stamp=$(cat "$root/build/.wine/.update-timestamp" 2>/dev/null || true)
if [ "$stamp" != disable ]; then
  echo "soak-windows: the prefix's update check is on again (.update-timestamp: ${stamp:-missing})" >&2
  exit 1
fi
echo "soak-windows: all $runs runs passed"
