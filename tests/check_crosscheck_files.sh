#!/usr/bin/env bash
# Runs the cross-check writer into a fresh folder and checks what it wrote:
#   check_crosscheck_files.sh WRITER FMU_DIR REFERENCE_DIR VERSION
# one folder per archive and platform in the cross-check layout, each with the
# archive as packed, a quoted-header reference under 1 MB, the four options,
# and an input file exactly where the model has inputs.
set -euo pipefail
writer=$1
fmus=$2
references=$3
version=$4
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$writer" "$fmus" "$references" "$out" "$version" >/dev/null

failed=0
fail() { echo "$*" >&2; failed=1; }
expected=0
for archive in "$fmus"/*.fmu; do
  id=$(basename "$archive" .fmu)
  kind=$([[ $id == *_ME ]] && echo me || echo cs)
  has_inputs=$(unzip -p "$archive" modelDescription.xml | grep -c 'causality="input"' || true)
  for platform in $(unzip -Z1 "$archive" | sed -n 's|^binaries/\([^/]*\)/.*|\1|p' | sort -u); do
    expected=$((expected + 1))
    folder=$out/fmus/2.0/$kind/$platform/Corvane/$version/$id
    [[ -d $folder ]] || { fail "missing $folder"; continue; }
    cmp -s "$archive" "$folder/$id.fmu" || fail "$folder/$id.fmu is not the archive"
    head -n 1 "$folder/${id}_ref.csv" | grep -Eq '^"time"(,"[^"]+")+$' || fail "$id: header not quoted"
    (($(stat -c %s "$folder/${id}_ref.csv") < 1048576)) || fail "$id: reference of 1 MB or more"
    [[ $(cut -d, -f1 "$folder/${id}_ref.opt" | tr '\n' ' ') == "StartTime StopTime StepSize RelTol " ]] ||
      fail "$id: options file $(cat "$folder/${id}_ref.opt")"
    if ((has_inputs > 0)); then
      head -n 1 "$folder/${id}_in.csv" | grep -Eq '^"time"(,"[^"]+")+$' || fail "$id: input file missing or unquoted"
    else
      [[ ! -e $folder/${id}_in.csv ]] || fail "$id: input file for a model without inputs"
    fi
  done
done
written=$(find "$out/fmus" -name '*.fmu' | wc -l)
((written == expected && expected > 0)) || fail "$written archives written, $expected expected"
echo "$expected archive and platform folders checked"
exit "$failed"
