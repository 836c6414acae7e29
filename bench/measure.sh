#!/usr/bin/env bash
# Measures the four built libraries: the Google Benchmark suite (time per
# call), then callgrind instruction counts per call with the driver loop
# subtracted, and the heap bytes per instance and per FMU state (FMI 2.0 as
# the counting allocator sees them, FMI 3.0 on the C heap), printed as one
# table per face.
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
heap_counts=$build/bench/corvane_call_counts_heap  # FMI 3.0 "memory": the C heap counted
n=${CORVANE_COUNT_REPETITIONS:-2000}

echo "=== Google Benchmark: $build/bench/corvane_bench"
"$build/bench/corvane_bench" --benchmark_min_time=0.05 2>&1 | grep -v '^\*\*\*'

# Instructions of one run of a workload, the whole process; FMI 2.0 unless
# `version` is 3.
version=2
instructions() {  # library workload repetitions
  local out face=() library=$libs/$1.so
  [[ $version == 3 ]] && face=(--fmi3) library=$libs/fmi3/$1.so
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$counts" "${face[@]}" "$library" "$2" "$3" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}

per_call() {  # library workload [divisor]
  local small large
  small=$(instructions "$1" "$2" "$n")
  large=$(instructions "$1" "$2" $((2 * n)))
  echo $(((large - small) * 10 / n))  # tenths of an instruction
}

declare -A loop cells
libraries=(Corvane_J1_FMU_CS Corvane_SD1_FMU_CS Corvane_J1_FMU_ME Corvane_SD1_FMU_ME)
for version in 2 3; do
  for lib in "${libraries[@]}"; do loop[$version:$lib]=$(per_call "$lib" loop); done
done
version=2

# One cell into `counted`: counted once per face, and kept for the FMI 3.0
# table (so never called in a subshell).
cell() {  # library workload divisor
  local key=$version:$1:$2 tenths
  if [[ -z ${cells[$key]:-} ]]; then
    tenths=$(( $(per_call "$1" "$2") - ${loop[$version:$1]} ))
    cells[$key]=$(awk -v t="$tenths" -v d="$3" 'BEGIN { printf "%.0f", t / 10 / d }')
  fi
  counted=${cells[$key]}
}

# The rows of both tables: workload, divisor, kinds (cs|me|all), then the
# label with the FMI 2.0 calls and the label with their FMI 3.0 twins.
rows=(
  "dostep100|100|cs|\`fmi2DoStep\`, per sub-step of a 100-sub-step step|\`fmi3DoStep\`, per sub-step of a 100-sub-step step"
  "dostep1|1|cs|\`fmi2DoStep\`, one sub-step per call|\`fmi3DoStep\`, one sub-step per call"
  "mecycle|1|me|Model Exchange cycle (five calls)|Model Exchange cycle (five calls)"
  "getreal|1|all|\`fmi2GetReal\`, one value|\`fmi3GetFloat64\`, one value"
  "setreal|1|all|\`fmi2SetReal\`, one value|\`fmi3SetFloat64\`, one value"
  "state|1|all|\`fmi2GetFMUstate\` (reused block) + \`fmi2SetFMUstate\`|\`fmi3GetFMUState\` (reused block) + \`fmi3SetFMUState\`"
  "serialize|1|all|\`fmi2SerializedFMUstateSize\` + \`fmi2SerializeFMUstate\`|\`fmi3SerializedFMUStateSize\` + \`fmi3SerializeFMUState\`"
  "instantiate|1|all|\`fmi2Instantiate\` + \`fmi2FreeInstance\`|\`fmi3InstantiateX\` + \`fmi3FreeInstance\`"
)

# One row of a table: the FMI 2.0 count, or for the FMI 3.0 table
# (`table` 3) each FMI 3.0 count beside its FMI 2.0 twin.
row() {  # table spec
  local workload divisor kinds label2 label3 line lib counted
  IFS='|' read -r workload divisor kinds label2 label3 <<<"$2"
  if [[ $1 == 3 ]]; then line="| $label3 |"; else line="| $label2 |"; fi
  for lib in "${libraries[@]}"; do
    case "$kinds:$lib" in
      cs:*_ME | me:*_CS) line+=" – |" ;;
      *)
        cell "$lib" "$workload" "$divisor"
        if [[ $1 == 3 ]]; then
          local twin=$counted
          version=3 cell "$lib" "$workload" "$divisor"
          line+=" $counted / $twin |"
        else
          line+=" $counted |"
        fi ;;
    esac
  done
  echo "$line"
}

header() {
  echo "| per call | J1_CS | SD1_CS | J1_ME | SD1_ME |"
  echo "|---|---|---|---|---|"
}

base=${loop[2:Corvane_J1_FMU_CS]}
echo
echo "=== Instructions per call (callgrind, driver loop subtracted; loop: ${base%?}.${base: -1} instructions)"
header
for spec in "${rows[@]}"; do
  row 2 "$spec"
  [[ $spec == dostep1\|* ]] || continue
  line="| a sample record of the result file (the same \`fmi2DoStep\` with a file open, less without) |"
  for lib in "${libraries[@]}"; do
    case "$lib" in
      *_ME) line+=" – |" ;;
      *) line+=" $(awk -v a="$(per_call "$lib" dostep1file)" -v b="$(per_call "$lib" dostep1)" \
                 'BEGIN { printf "%.0f", (a - b) / 10 }') |" ;;
    esac
  done
  echo "$line"
done
# The two memory rows: FMI 2.0 bytes as the counting allocator sees them, and
# for the FMI 3.0 table (`table` 3) each library's C heap bytes beside them.
memory_rows() {  # table
  local lib two three
  local instance="| heap per instance, no message pending (bytes) |" state="| bytes per FMU state, no message pending |"
  for lib in "${libraries[@]}"; do
    read -r -a two < <("$counts" "$libs/$lib.so" memory)
    if [[ $1 == 3 ]]; then
      read -r -a three < <("$heap_counts" --fmi3 "$libs/fmi3/$lib.so" memory)
      instance+=" ${three[0]} / ${two[0]} |"
      state+=" ${three[1]} / ${two[1]} |"
    else
      instance+=" ${two[0]} |"
      state+=" ${two[1]} |"
    fi
  done
  echo "$instance"
  echo "$state"
}
memory_rows 2

echo
echo "=== FMI 3.0: instructions per call and bytes of each FMI 3.0 library beside its FMI 2.0 twin (3.0 / 2.0)"
header
for spec in "${rows[@]}"; do row 3 "$spec"; done
memory_rows 3
