#!/bin/sh
# Runs the engine's and SQLite's orders benchmarks side by side: the repetitions of the
# chosen benchmarks alternate in random order, so both meet the same machine load, and
# only the medians are reported. Compare cpu_ms_total (and ms_total on a quiet machine).
#
#   scripts/bench-side-by-side.sh [build folder] [filter] [repetitions]
#   scripts/bench-side-by-side.sh build 'BatchImport/100000/' 5
#   scripts/bench-side-by-side.sh build 'SeekByInv|OpenFirst50' 5
set -eu
build=${1:-build}
filter=${2:-BatchImport/100000/}
repetitions=${3:-5}
exec "$build/bench/bench_orders" \
    --benchmark_filter="$filter" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true
