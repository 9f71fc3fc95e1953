#!/bin/sh
# Runs every fuzz target for SECONDS each (default 20) over its committed seed
# corpus; new inputs go to build/fuzz/corpus, findings to build/fuzz/findings.
#   fuzz/run.sh [SECONDS] [extra libFuzzer flags...]
set -eu
seconds=${1:-20}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
bin=$here/../build/fuzz/fuzz
rm -rf "$here/../build/fuzz/findings"
mkdir -p "$here/../build/fuzz/corpus" "$here/../build/fuzz/findings"
for target in parse_date display_width attribute_writer dialogue; do
  work=$here/../build/fuzz/corpus/$target
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  "$bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$here/../build/fuzz/findings/$target-" "$@" "$work" "$here/corpus/$target" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|.*check failed)' || true
  # A finding leaves an artifact behind.
  if ls "$here/../build/fuzz/findings/$target-"* >/dev/null 2>&1; then
    echo "finding in fuzz_$target: $(ls "$here/../build/fuzz/findings/$target-"*)"
    exit 1
  fi
done
