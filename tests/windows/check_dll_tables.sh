#!/usr/bin/env bash
# Checks a Windows library's tables with MinGW's objdump:
#   check_dll_tables.sh OBJDUMP LIBRARY.dll EXPECTED_EXPORTS.txt
# It may import only from Windows' own system DLLs (no MinGW C++ runtime,
# libgcc or winpthreads DLL), and it must export exactly the names listed,
# one a line, as written from fmu/exports.txt.
set -euo pipefail
objdump=$1
library=$2
expected=$3

tables=$("$objdump" -p "$library")
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$tables" | sort -f)
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table|^\[Name Pointer\/Ordinal\] Table/ { inside = 1; next }
               inside && /^[[:space:]]*\[[[:space:]]*[0-9]+\] [^ ]+$/ { print $NF; next }
               inside { inside = 0 }' <<<"$tables" | sort)

failed=0
[[ -n $imports ]] || { echo "no import table in $library" >&2; failed=1; }
while read -r dll; do
  [[ -z $dll ]] && continue
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | ntdll.dll | advapi32.dll | user32.dll) ;;
    *) echo "$library imports $dll, which is not a Windows system DLL" >&2; failed=1 ;;
  esac
done <<<"$imports"

want=$(grep -v '^[[:space:]]*$' "$expected" | sort)
if [[ $exports != "$want" ]]; then
  echo "$library exports differ from $expected (< exported, > expected):" >&2
  diff <(echo "$exports") <(echo "$want") >&2 || true
  failed=1
fi
echo "$(basename "$library"): imports $(echo $imports), exports $(wc -l <<<"$exports") names"
exit "$failed"
