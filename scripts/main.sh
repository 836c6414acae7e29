#!/usr/bin/env bash
# The main job: builds the four FMUs and the simulator, simulates each FMU on
# its defaults (J1 from 0 to 3; SD1 driven by the ramp velocityInput = t from
# 0 to 2) and writes CSV files and PNG plots into results/, then prints the
# final values beside the analytic solutions. The four FMI 3.0 archives run the
# same experiments the same way (results/fmi3/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

build=${CORVANE_BUILD_DIR:-build/release}
jobs=${CORVANE_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target corvane-sim fmus

sim="$build/simulator/corvane-sim"
fmus="$build/fmus"
out=results
mkdir -p "$out"
printf 'time,velocityInput\n0,0\n2,2\n' >"$out/ramp.csv"

# simulate <folder of results> <archive> <name> <options>...
simulate() {
  local into=$1 archive=$2 name=$3
  shift 3
  "$sim" simulate "$archive" --output "$into/$name.csv" --plot "$into/$name.png" "$@"
}
# FMI 2.0 archives into results/, the FMI 3.0 ones into results/fmi3/: the
# same command and the same experiments for both versions.
mkdir -p "$out/fmi3"
for version in 2.0 3.0; do
  into=$out archives=$fmus
  if [ "$version" = 3.0 ]; then into=$out/fmi3 archives=$fmus/fmi3; fi
  simulate "$into" "$archives/Corvane_J1_FMU_ME.fmu" Corvane_J1_FMU_ME --start 0 --stop 3 --events \
    >"$into/Corvane_J1_FMU_ME.events.txt"
  simulate "$into" "$archives/Corvane_J1_FMU_CS.fmu" Corvane_J1_FMU_CS --start 0 --stop 3
  simulate "$into" "$archives/Corvane_SD1_FMU_ME.fmu" Corvane_SD1_FMU_ME --start 0 --stop 2 --input "$out/ramp.csv"
  # The library estimates the input's rate per 0.001 sub-step, so the input must
  # change at that rate for acceleration to show the ramp's slope.
  simulate "$into" "$archives/Corvane_SD1_FMU_CS.fmu" Corvane_SD1_FMU_CS --start 0 --stop 2 --input "$out/ramp.csv" \
    --output-interval 0.001
done

# The value of `column` in the last row of a CSV file.
final() {
  awk -F, -v name="$2" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i } END { print $c }' "$1"
}

echo
echo "Event of Corvane_J1_FMU_ME (analytic: just after t = 1):"
cat "$out/Corvane_J1_FMU_ME.events.txt"
echo
echo "Event of FMI 3.0 Corvane_J1_FMU_ME:"
cat "$out/fmi3/Corvane_J1_FMU_ME.events.txt"
echo
# J1: w = t - 1, phi = (t - 1)^2 / 2, alpha = 1 after the unit step at t = 1.
# SD1: position = t^2 / 2, velocity = t, acceleration = 1, force with the
# default parameters = -(velocity + position) = -4 at t = 2.
printf '%-7s %-20s %-13s %-22s %-10s %s\n' version library variable simulated analytic difference
while read -r name variable analytic; do
  for version in 2.0 3.0; do
    csv="$out/$name.csv"
    [ "$version" = 3.0 ] && csv="$out/fmi3/$name.csv"
    value=$(final "$csv" "$variable")
    awk -v r="$version" -v n="$name" -v v="$variable" -v s="$value" -v a="$analytic" \
      'BEGIN { printf "%-7s %-20s %-13s %-22.15g %-10g %.3g\n", r, n, v, s, a, s - a }'
  done
done <<'TABLE'
Corvane_J1_FMU_ME w 2
Corvane_J1_FMU_ME phi 2
Corvane_J1_FMU_ME alpha 1
Corvane_J1_FMU_CS w 2
Corvane_J1_FMU_CS phi 2
Corvane_J1_FMU_CS alpha 1
Corvane_SD1_FMU_ME position 2
Corvane_SD1_FMU_ME velocity 2
Corvane_SD1_FMU_ME acceleration 1
Corvane_SD1_FMU_ME force -4
Corvane_SD1_FMU_CS position 2
Corvane_SD1_FMU_CS velocity 2
Corvane_SD1_FMU_CS acceleration 1
Corvane_SD1_FMU_CS force -4
TABLE
echo
echo "Results (CSV and PNG) in $out/, those of the FMI 3.0 archives in $out/fmi3/"
