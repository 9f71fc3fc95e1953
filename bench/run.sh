#!/bin/sh
# Builds the release program and the benchmarks, then measures batch
# throughput (also beside a copy of the same output), the roster mode beside a
# copy of its result, start-up and peak memory (and the Windows program under
# Wine, when it can be built) and prints one table; then the micro-benchmarks.
#
#   bench/run.sh [--no-windows] [--no-micro] [--reference PROGRAM] [--runs N]
#                [--pairs N] [--wine-pairs N]
#
# --reference PROGRAM  also checks that PROGRAM (say, a build of main) writes
#                      the same bytes for the batch
# --pairs N            interleaved runs of the batch and of a copy of its output
#                      through a pipe, for their ratio (default 11)
# --wine-pairs N       the same under Wine (default 9, about 15 s a pair; 0: none)
#
# Needs hyperfine, faketime, /usr/bin/time (package time), python3 (with
# python3-openpyxl for /usr/bin/python3) and Google
# Benchmark (libbenchmark-dev); tools/install-deps.sh --bench installs them.
# Benchmarks, not tests: nothing here fails `make test`, and the figures
# depend on the machine and its load.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

windows=1
micro=1
measure_args=""
while [ $# -gt 0 ]; do
  case $1 in
    --no-windows) windows=0 ;;
    --no-micro) micro=0 ;;
    --reference) measure_args="$measure_args --reference $2"; shift ;;
    --runs) measure_args="$measure_args --runs $2"; shift ;;
    --pairs) measure_args="$measure_args --pairs $2"; shift ;;
    --wine-pairs) measure_args="$measure_args --wine-pairs $2"; shift ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

./tools/install-deps.sh --bench

echo "== building the release program (preset native) and the benchmarks (preset bench)" >&2
cmake --preset native >/dev/null
cmake --build --preset native --target permina -j2 >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

win_args=""
if [ $windows = 1 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "== building the Windows program (preset windows) and warming Wine" >&2
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target permina >/dev/null
  ./tools/wine-env.sh >&2
  win_args="--windows-program build/windows/permina.exe --wine-prefix build/.wine"
fi

input=build/bench/input.txt
python3 bench/gen_input.py 100000 >"$input"
# The roster's children are aged from the day of the run, which is not pinned.
roster=build/bench/roster.csv
python3 bench/gen_roster.py 100000 --today "$(date +%F)" >"$roster"
python3 bench/gen_roster.py 100000 --today "$(date +%F)" --encoding cp932 >build/bench/roster.cp932.csv
# The same children as a workbook written by openpyxl (Debian's python3-openpyxl),
# and its rows as CSV for the yardstick.
/usr/bin/python3 bench/gen_workbook.py 100000 build/bench/roster.xlsx --today "$(date +%F)"
python3 bench/gen_roster.py 100000 --today "$(date +%F)" --plain >build/bench/roster.plain.csv

echo "== measuring" >&2
status=0
# shellcheck disable=SC2086
python3 bench/measure.py --program build/native/permina --trivial build/bench/bench/trivial \
  --trivial-static-runtime build/bench/bench/trivial_static_runtime \
  --input "$input" --roster "$roster" --roster-cp932 build/bench/roster.cp932.csv \
  --workbook build/bench/roster.xlsx --workbook-csv build/bench/roster.plain.csv \
  --work build/bench $win_args $measure_args || status=$?

if [ $micro = 1 ]; then
  echo
  # Medians of three repetitions: the machine is shared, and single runs swing.
  build/bench/bench/micro_bench --benchmark_min_time=0.2 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
fi
exit $status
