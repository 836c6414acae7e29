#!/usr/bin/env bash
# Throughput of a local sweep: 1,000 runs of Corvane_J1_FMU_CS over
# stepHeight with two worker processes against one. hyperfine measures both
# (each sweep starts from an empty output folder) and prints the ratio; then
# the CPU time of the coordinator and of the workers, the median of the same
# number of sweeps, shows where the time goes with less noise than the wall
# clock of a shared machine. The load average printed first says how quiet
# the machine was.
#
# usage: bench/sweep_throughput.sh [BUILD_DIR]   (default build/release;
#        CORVANE_BENCH_RUNS sweeps per measurement, default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${CORVANE_BENCH_RUNS:-10}
sim=$build/simulator/corvane-sim
fmu=$build/fmus/Corvane_J1_FMU_CS.fmu
cpu=$build/bench/corvane_process_cpu
[[ -x $sim && -f $fmu && -x $cpu ]] || {
  echo "build corvane-sim, fmus and corvane_process_cpu in $build first" >&2
  exit 1
}

work=$(mktemp -d /tmp/corvane-sweep-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
{
  echo stepHeight
  for i in $(seq 1 1000); do echo "0.$i"; done
} >"$work/runs.csv"

sweep() { echo "$sim sweep $fmu --table $work/runs.csv --output-dir $work/out --quiet --jobs $1"; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 1 --runs "$runs" --prepare "rm -rf $work/out" \
  --command-name "jobs=2" "$(sweep 2)" --command-name "jobs=1" "$(sweep 1)"

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for jobs in 1 2; do
  samples=$work/cpu-$jobs
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"
    # shellcheck disable=SC2046  # the command line is split on purpose
    "$cpu" $(sweep "$jobs") 2>/dev/null >>"$samples"
  done
  field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" "$samples" | median; }
  echo "jobs=$jobs CPU, median of $runs: coordinator $(field self) ms, workers $(field children) ms (wall $(field wall) ms)"
done
