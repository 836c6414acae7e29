#!/usr/bin/env bash
# Opens each archive's documentation/index.html in headless Chromium (Debian's
# chromium, no network, a fresh profile) and checks that it loads without a
# console error or a failed resource and that the rendered page shows the
# variable table with one row per variable of the model description:
#   check_in_browser.sh CHROMIUM FMU_DIR [SCREENSHOT_DIR]
set -euo pipefail
chromium=$1
fmus=$2
shots=${3:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for archive in "$fmus"/*.fmu; do
  id=$(basename "$archive" .fmu)
  mkdir -p "$work/$id"
  unzip -q "$archive" documentation/index.html modelDescription.xml -d "$work/$id"
  page=$work/$id/documentation/index.html
  browse=(timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run
          --disable-background-networking --disable-component-update --disable-sync --disable-extensions
          --user-data-dir="$work/profile-$id" --enable-logging=stderr --v=0)
  if ! "${browse[@]}" --dump-dom "file://$page" >"$work/$id.dom" 2>"$work/$id.log"; then
    echo "$id: chromium failed" >&2; cat "$work/$id.log" >&2; failed=1; continue
  fi
  if grep -E 'CONSOLE|Uncaught|Failed to load|net::ERR' "$work/$id.log" >&2; then
    echo "$id: the page reported errors while loading" >&2; failed=1
  fi
  # Rows of the rendered table against the ScalarVariables of the description.
  rows=$(grep -o '<tr><td><code>' "$work/$id.dom" | wc -l)
  variables=$(grep -c '<ScalarVariable ' "$work/$id/modelDescription.xml")
  if ! grep -q '<table id="variable-table">' "$work/$id.dom" || ((rows != variables)); then
    echo "$id: the rendered page shows $rows variable rows, the model description has $variables" >&2; failed=1
  fi
  grep -q '<svg' "$work/$id.dom" || { echo "$id: no plot on the page" >&2; failed=1; }
  # Self-contained: nothing fetched from anywhere, not even from the archive.
  if grep -Eo '<(script|link|img|iframe|object)[ >]|(src|href)="[^#][^"]*"|url\([^#)]' "$page" >&2; then
    echo "$id: the page refers to resources outside itself" >&2; failed=1
  fi
  if [[ -n $shots ]]; then
    mkdir -p "$shots"
    "${browse[@]}" --window-size=1200,2400 --screenshot="$shots/$id.png" "file://$page" >/dev/null 2>&1 || true
  fi
  echo "$id: loaded, $rows variable rows"
done
exit "$failed"
