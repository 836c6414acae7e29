#!/usr/bin/env bash
# Checks an aarch64 library's tables with the cross readelf:
#   check_library_tables.sh READELF LIBRARY.so EXPECTED_EXPORTS.txt X86_64_LIBRARY.so
# Its dynamic section may name only the C library as NEEDED (the C++ runtime
# and libgcc are linked in), it must export exactly the names listed, one a
# line, as written from fmu/exports.txt or fmu/fmi3_exports.txt, and it may
# ask for no newer glibc symbol version than the x86-64 build of the same
# library does. GLIBC_2.17, the first glibc for aarch64, is where every
# aarch64 version list starts, so that one is always allowed.
set -euo pipefail
readelf=$1
library=$2
expected=$3
reference=$4
aarch64_first=GLIBC_2.17

failed=0
needed=$("$readelf" -d -W "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[[ $needed == libc.so.6 ]] || { echo "$library needs $(echo $needed), not just libc.so.6" >&2; failed=1; }

exports=$("$readelf" --dyn-syms -W "$library" |
          awk '$1 ~ /^[0-9]+:$/ && $5 == "GLOBAL" && $7 != "UND" && $4 == "FUNC" { sub(/@.*/, "", $8); print $8 }' | sort)
want=$(grep -v '^[[:space:]]*$' "$expected" | sort)
if [[ $exports != "$want" ]]; then
  echo "$library exports differ from $expected (< exported, > expected):" >&2
  diff <(echo "$exports") <(echo "$want") >&2 || true
  failed=1
fi
others=$("$readelf" --dyn-syms -W "$library" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $4 != "FUNC" { print $8 }')
[[ -z $others ]] || { echo "$library exports more than functions: $(echo $others)" >&2; failed=1; }

# The newest GLIBC_ version a library asks for, from its version needs.
newest_glibc() {
  "$readelf" -V -W "$1" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV | tail -n 1
}
newest=$(newest_glibc "$library")
limit=$(printf '%s\n' "$(newest_glibc "$reference")" "$aarch64_first" | sort -V | tail -n 1)
if [[ $(printf '%s\n' "$newest" "$limit" | sort -V | tail -n 1) != "$limit" ]]; then
  echo "$library asks for $newest, newer than $limit (the x86-64 build's newest, or $aarch64_first)" >&2
  failed=1
fi
echo "$(basename "$library"): needs $(echo $needed), exports $(wc -l <<<"$exports") names, newest $newest (limit $limit)"
exit "$failed"
