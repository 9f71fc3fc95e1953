#!/bin/sh
# Runs every fuzz target (or those named in FUZZ_TARGETS) for SECONDS each
# (default 20) over its committed seed corpus; new inputs go to
# build/fuzz/corpus/TARGET, findings to build/fuzz/findings, the logs of
# -jobs runs to build/fuzz/logs/TARGET. FUZZ_PARALLEL targets (default 2,
# one a core) run at once, each still for SECONDS; each target's lines are
# printed when it ends.
#   fuzz/run.sh [SECONDS] [extra libFuzzer flags...]
#   FUZZ_TARGETS=dialogue fuzz/run.sh 7200 -jobs=1 -max_len=128
set -eu
parallel=${FUZZ_PARALLEL:-2}
case $parallel in '' | *[!0-9]* | 0)
  echo "fuzz/run.sh: FUZZ_PARALLEL must be a whole number above 0: $parallel" >&2
  exit 2 ;;
esac
seconds=${1:-20}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$here/.." && pwd)/build/fuzz
rm -rf "$build/findings"
mkdir -p "$build/corpus" "$build/findings"
# The workbook targets also start from the test workbooks, written afresh so
# that no binary file is checked in.
workbooks=$build/seeds/workbooks
/usr/bin/python3 "$here/../tests/workbook/make_fixtures.py" "$workbooks"
# One target, its lines on standard output; status 1 on a finding.
fuzz_one() {
  target=$1
  shift
  work=$build/corpus/$target
  logs=$build/logs/$target
  rm -rf "$logs"
  mkdir -p "$work" "$logs"
  seeds="$here/corpus/$target"
  case $target in
    zip) seeds=$workbooks ;;
    workbook) seeds="$seeds $workbooks" ;;
  esac
  echo "== fuzz_$target for ${seconds}s"
  # $seeds holds one or two folders, none with a space.
  # With -jobs libFuzzer writes each job's log to fuzz-N.log in the working directory.
  # shellcheck disable=SC2086
  (cd "$logs" && "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" "$@" "$work" $seeds 2>&1) |
    tee "$logs/run.log" |
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|.*check failed)' || true
  # The jobs' own logs when there are any: the main log repeats their figures.
  counted=$(ls "$logs"/fuzz-*.log 2>/dev/null || echo "$logs/run.log")
  # shellcheck disable=SC2086
  cat $counted | awk '/^stat::number_of_executed_units/ { n += $2 } END { print "executions: " n + 0 }'
  # A stalled machine can make any run slow; a slow unit is kept but fails nothing.
  for slow in "$build/findings/$target-slow-unit-"*; do
    if [ -e "$slow" ]; then echo "slow unit (not a failure): $slow"; fi
  done
  # A finding leaves an artifact behind.
  if ls "$build/findings/$target-"* 2>/dev/null | grep -v -- '-slow-unit-' >/dev/null; then
    echo "finding in fuzz_$target: $(ls "$build/findings/$target-"*)"
    return 1
  fi
}

# The targets FUZZ_PARALLEL at a time, each one's lines kept in its summary
# file and printed in order once its batch has ended. A finding stops the
# run after its batch.
batch=""
run_batch() {
  pids="" failed=""
  for t in $batch; do
    fuzz_one "$t" "$@" >"$build/logs/$t.summary" 2>&1 &
    pids="$pids $!:$t"
  done
  for entry in $pids; do
    wait "${entry%%:*}" || failed="$failed ${entry#*:}"
    cat "$build/logs/${entry#*:}.summary"
  done
  batch=""
  if [ -n "$failed" ]; then
    echo "findings in:$failed"
    exit 1
  fi
}
mkdir -p "$build/logs"
n=0
for target in ${FUZZ_TARGETS:-parse_date roster_date display_width attribute_writer dialogue roster fast_paths zip workbook workbook_writer}; do
  batch="$batch $target"
  n=$((n + 1))
  if [ $((n % parallel)) = 0 ]; then run_batch "$@"; fi
done
if [ -n "$batch" ]; then run_batch "$@"; fi
