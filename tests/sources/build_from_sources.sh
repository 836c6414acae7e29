#!/usr/bin/env bash
# Builds each archive's library from the archive's sources alone, with the one
# compiler command the README gives:
#   build_from_sources.sh COMPILER FMU_DIR OUTPUT_DIR
# For every FMU_DIR/<modelIdentifier>.fmu only sources/ is unpacked, into an
# empty folder, and OUTPUT_DIR/<modelIdentifier>.so is compiled from it.
set -euo pipefail
compiler=$1
fmus=$2
output=$3

rm -rf "$output"
mkdir -p "$output"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for archive in "$fmus"/*.fmu; do
  id=$(basename "$archive" .fmu)
  folder=$work/$id
  mkdir "$folder"
  unzip -q "$archive" 'sources/*' -d "$folder"
  [[ $(ls -A "$folder") == sources ]] || { echo "$archive: unpacked more than sources/" >&2; exit 1; }
  (cd "$folder" && "$compiler" -std=c++20 -O2 -shared -fPIC -fvisibility=hidden -ffp-contract=off \
                    -I sources sources/"$id".cpp -o "$output/$id.so")
  count=$((count + 1))
done
((count > 0)) || { echo "no archives in $fmus" >&2; exit 1; }
echo "built $count libraries from their archives' sources with $compiler into $output"
