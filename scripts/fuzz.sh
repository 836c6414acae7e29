#!/usr/bin/env bash
# The longer fuzz run: builds the libFuzzer targets (preset `fuzz`) and runs
# each for SECONDS (default 600) from its committed corpus. What a run learns
# stays in build/fuzz/long/<target> for the next run; a finding is written to
# build/fuzz/findings/ and the run stops. Copy each finding into the target's
# corpus folder (fuzz/corpus/api/<library>/, fuzz/corpus/snapshot/ or
# fuzz/corpus/parsers/) so the short runs of scripts/test.sh replay it from
# then on.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

seconds=${1:-600}
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_api_Corvane_J1_FMU_ME fuzz_api_Corvane_J1_FMU_CS fuzz_api_Corvane_SD1_FMU_ME
           fuzz_api_Corvane_SD1_FMU_CS fuzz_snapshot fuzz_parsers fuzz_fmi3)
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/snapshot
  [[ $target == fuzz_api_* ]] && corpus=fuzz/corpus/api/${target#fuzz_api_}
  [[ $target == fuzz_parsers ]] && corpus=fuzz/corpus/parsers
  [[ $target == fuzz_fmi3 ]] && corpus=fuzz/corpus/fmi3
  mkdir -p "build/fuzz/long/$target"
  echo "=== $target: ${seconds} s"
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$target-" "build/fuzz/long/$target" "$corpus" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)|ERROR|SUMMARY|api_fuzz|snapshot_fuzz|parsers_fuzz|fmi3_fuzz'
done
