#!/usr/bin/env bash
# Writes the files an FMU exporter contributes to the FMI cross-check, for each
# archive and each platform it has a library for:
#   write_crosscheck_files.sh FMU_DIR REFERENCE_DIR OUTPUT_DIR VERSION
# into OUTPUT_DIR/fmus/2.0/<me|cs>/<platform>/Corvane/<VERSION>/<modelIdentifier>/:
# the .fmu, <id>_ref.csv (the reference run, header names in double quotes,
# under 1 MB), <id>_ref.opt (StartTime, StopTime, StepSize, RelTol) and, where
# the model has inputs, <id>_in.csv (the input the reference run used).
set -euo pipefail
fmus=$1
references=$2
output=$3
version=$4

# The CSV with each name of its header line in double quotes.
quoted_header() {
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) printf "%s\"%s\"", (i > 1 ? "," : ""), $i; print ""; next } { print }' "$1"
}
# An attribute of the first element of that name in a model description.
attribute() {
  grep -o "<$2 [^>]*" <<<"$1" | head -n 1 | grep -o " $3=\"[^\"]*\"" | sed 's/.*="\(.*\)"/\1/' || true
}

rm -rf "$output/fmus"
count=0
for archive in "$fmus"/*.fmu; do
  id=$(basename "$archive" .fmu)
  case $id in
    *_ME) kind=me ;;
    *_CS) kind=cs ;;
    *) echo "$id: neither Model Exchange nor Co-Simulation by its name" >&2; exit 1 ;;
  esac
  description=$(unzip -p "$archive" modelDescription.xml)
  result=$(ls "$references/$id"/*_out.csv)
  start=$(attribute "$description" DefaultExperiment startTime)
  stop=$(attribute "$description" DefaultExperiment stopTime)
  step=$(attribute "$description" DefaultExperiment stepSize)
  tolerance=$(attribute "$description" DefaultExperiment tolerance)
  # Without a step in the description, the reference run's output interval.
  [[ -n $step ]] || step=$(awk -F, 'NR == 2 { t = $1 } NR == 3 { print $1 - t; exit }' "$result")
  [[ -n $tolerance ]] || tolerance=1e-6
  platforms=$(unzip -Z1 "$archive" | sed -n 's|^binaries/\([^/]*\)/.*|\1|p' | sort -u)
  inputs=$(grep -o '<ScalarVariable name="[^"]*"[^>]*causality="input"' <<<"$description" |
           sed 's/<ScalarVariable name="\([^"]*\)".*/\1/' || true)
  input_file=$(grep -A1 -x -- '--input' "$references/$id.args" | tail -n +2 || true)
  for platform in $platforms; do
    folder=$output/fmus/2.0/$kind/$platform/Corvane/$version/$id
    mkdir -p "$folder"
    cp "$archive" "$folder/$id.fmu"
    quoted_header "$result" >"$folder/${id}_ref.csv"
    size=$(stat -c %s "$folder/${id}_ref.csv")
    ((size < 1048576)) || { echo "$folder/${id}_ref.csv: $size bytes, the limit is 1 MB" >&2; exit 1; }
    printf 'StartTime, %s\nStopTime, %s\nStepSize, %s\nRelTol, %s\n' "$start" "$stop" "$step" "$tolerance" \
      >"$folder/${id}_ref.opt"
    if [[ -n $input_file ]]; then
      quoted_header "$input_file" >"$folder/${id}_in.csv"
    elif [[ -n $inputs ]]; then
      # The run left the inputs at their start values: the same, as a table.
      header=time
      values=""
      for name in $inputs; do
        header+=",$name"
        value=$(grep -A1 "<ScalarVariable name=\"$name\"" <<<"$description" | grep -o 'start="[^"]*"' | head -n 1 |
                sed 's/start="\(.*\)"/\1/')
        values+=",${value:-0}"
      done
      printf '%s\n%s%s\n%s%s\n' "$header" "$start" "$values" "$stop" "$values" >"$folder/in.tmp"
      quoted_header "$folder/in.tmp" >"$folder/${id}_in.csv"
      rm "$folder/in.tmp"
    fi
    count=$((count + 1))
  done
done
((count > 0)) || { echo "no archives in $fmus" >&2; exit 1; }
echo "cross-check files of $count archive and platform pairs in $output/fmus"
