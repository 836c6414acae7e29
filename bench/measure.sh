#!/usr/bin/env bash
# Measures the four built libraries: the Google Benchmark suite (time per
# call), then callgrind instruction counts per call with the driver loop
# subtracted, and the heap bytes per instance and per FMU state as the
# counting allocator sees them, printed as one table.
#
#   bench/measure.sh [build dir]      (default build/release, built beforehand)
#
# Each count is (I(2n) - I(n)) / n over two callgrind runs of the same
# workload with n and 2n repetitions, which cancels loading and set-up, minus
# the same difference for the bare driver loop. DoStep over 0.1 is divided by
# its 100 sub-steps.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
libs=$build/fmu-libraries
counts=$build/bench/corvane_call_counts
counts3=$build/bench/corvane_fmi3_call_counts
n=${CORVANE_COUNT_REPETITIONS:-2000}

echo "=== Google Benchmark: $build/bench/corvane_bench"
"$build/bench/corvane_bench" --benchmark_min_time=0.05 2>&1 | grep -v '^\*\*\*'

# Instructions of one run of a workload, the whole process; FMI 2.0 unless
# `version` is 3.
version=2
instructions() {  # library workload repetitions
  local out program=$counts library=$libs/$1.so
  [[ $version == 3 ]] && program=$counts3 library=$libs/fmi3/$1.so
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$program" "$library" "$2" "$3" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}

per_call() {  # library workload [divisor]
  local small large
  small=$(instructions "$1" "$2" "$n")
  large=$(instructions "$1" "$2" $((2 * n)))
  echo $(((large - small) * 10 / n))  # tenths of an instruction
}

declare -A loop loop3
libraries=(Corvane_J1_FMU_CS Corvane_SD1_FMU_CS Corvane_J1_FMU_ME Corvane_SD1_FMU_ME)
for lib in "${libraries[@]}"; do loop[$lib]=$(per_call "$lib" loop); done
version=3
for lib in "${libraries[@]}"; do loop3[$lib]=$(per_call "$lib" loop); done
version=2

cell() {  # library workload divisor
  local tenths base=${loop[$1]}
  [[ $version == 3 ]] && base=${loop3[$1]}
  tenths=$(( $(per_call "$1" "$2") - base ))
  awk -v t="$tenths" -v d="$3" 'BEGIN { printf "%.0f", t / 10 / d }'
}

row() {  # label workload divisor kinds(cs|me|all)
  local line="| $1 |"
  for lib in "${libraries[@]}"; do
    case "$4:$lib" in
      cs:*_ME | me:*_CS) line+=" – |" ;;
      *) line+=" $(cell "$lib" "$2" "$3") |" ;;
    esac
  done
  echo "$line"
}

echo
echo "=== Instructions per call (callgrind, driver loop subtracted; loop: ${loop[Corvane_J1_FMU_CS]%?}.${loop[Corvane_J1_FMU_CS]: -1} instructions)"
echo "| per call | J1_CS | SD1_CS | J1_ME | SD1_ME |"
echo "|---|---|---|---|---|"
row "\`fmi2DoStep\`, per sub-step of a 100-sub-step step" dostep100 100 cs
row "\`fmi2DoStep\`, one sub-step per call" dostep1 1 cs
line="| a sample record of the result file (the same \`fmi2DoStep\` with a file open, less without) |"
for lib in "${libraries[@]}"; do
  case "$lib" in
    *_ME) line+=" – |" ;;
    *) line+=" $(awk -v a="$(per_call "$lib" dostep1file)" -v b="$(per_call "$lib" dostep1)" \
                 'BEGIN { printf "%.0f", (a - b) / 10 }') |" ;;
  esac
done
echo "$line"
row "Model Exchange cycle (five calls)" mecycle 1 me
row "\`fmi2GetReal\`, one value" getreal 1 all
row "\`fmi2SetReal\`, one value" setreal 1 all
row "\`fmi2GetFMUstate\` (reused block) + \`fmi2SetFMUstate\`" state 1 all
row "\`fmi2SerializedFMUstateSize\` + \`fmi2SerializeFMUstate\`" serialize 1 all
row "\`fmi2Instantiate\` + \`fmi2FreeInstance\`" instantiate 1 all
instance="| heap per instance, no message pending (bytes) |"
state="| bytes per FMU state, no message pending |"
for lib in "${libraries[@]}"; do
  read -r bytes stateBytes < <("$counts" "$libs/$lib.so" memory)
  instance+=" $bytes |"
  state+=" $stateBytes |"
done
echo "$instance"
echo "$state"

echo
echo "=== FMI 3.0: instructions per call of each FMI 3.0 library beside its FMI 2.0 twin (3.0 / 2.0)"
echo "| per call | J1_CS | SD1_CS | J1_ME | SD1_ME |"
echo "|---|---|---|---|---|"
row3() {  # label workload divisor kinds(cs|me|all)
  local line="| $1 |"
  for lib in "${libraries[@]}"; do
    case "$4:$lib" in
      cs:*_ME | me:*_CS) line+=" – |" ;;
      *) line+=" $(version=3 cell "$lib" "$2" "$3") / $(cell "$lib" "$2" "$3") |" ;;
    esac
  done
  echo "$line"
}
row3 "\`fmi3DoStep\`, per sub-step of a 100-sub-step step" dostep100 100 cs
row3 "\`fmi3DoStep\`, one sub-step per call" dostep1 1 cs
row3 "Model Exchange cycle (five calls)" mecycle 1 me
row3 "\`fmi3GetFloat64\`, one value" getreal 1 all
row3 "\`fmi3SetFloat64\`, one value" setreal 1 all
row3 "\`fmi3GetFMUState\` (reused block) + \`fmi3SetFMUState\`" state 1 all
row3 "\`fmi3SerializedFMUStateSize\` + \`fmi3SerializeFMUState\`" serialize 1 all
row3 "\`fmi3InstantiateX\` + \`fmi3FreeInstance\`" instantiate 1 all
