#!/usr/bin/env bash
# Throughput of a local sweep: 1,000 runs of Corvane_J1_FMU_CS over
# stepHeight with two worker processes against one, measured by hyperfine
# (each sweep starts from an empty output folder), which prints the ratio.
#
# usage: bench/sweep_throughput.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
sim=$build/simulator/corvane-sim
fmu=$build/fmus/Corvane_J1_FMU_CS.fmu
[[ -x $sim && -f $fmu ]] || { echo "build corvane-sim and fmus in $build first" >&2; exit 1; }

work=$(mktemp -d /tmp/corvane-sweep-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
{
  echo stepHeight
  for i in $(seq 1 1000); do echo "0.$i"; done
} >"$work/runs.csv"

sweep() { echo "$sim sweep $fmu --table $work/runs.csv --output-dir $work/out --quiet --jobs $1"; }
hyperfine --warmup 1 --runs "${CORVANE_BENCH_RUNS:-3}" --prepare "rm -rf $work/out" \
  --command-name "jobs=2" "$(sweep 2)" --command-name "jobs=1" "$(sweep 1)"
