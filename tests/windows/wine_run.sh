#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet, in a private prefix:
#   wine_run.sh PREFIX PROGRAM [ARGUMENTS...]   runs the program (its exit status is ours)
#   wine_run.sh --boot PREFIX                   only makes sure the prefix exists
# The prefix is made on first use, once: concurrent callers wait on a lock,
# the first boot is bounded in time and retried once from scratch, and only a
# prefix that finished booting is marked ready and reused.
set -euo pipefail

boot_only=false
if [[ ${1:-} == --boot ]]; then
  boot_only=true
  shift
fi
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No dialogs offering to download Mono or Gecko, no window system.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine=""
for candidate in wine64 /usr/lib/wine/wine64 /usr/lib/wine/wine wine; do
  if command -v "$candidate" >/dev/null 2>&1; then
    wine=$(command -v "$candidate")
    break
  fi
done
[[ -n $wine ]] || { echo "wine_run.sh: no wine64 found (Debian package wine64)" >&2; exit 1; }
wineserver=$(dirname "$wine")/wineserver
command -v "$wineserver" >/dev/null 2>&1 || wineserver=wineserver

boot() {
  rm -rf "$prefix"
  mkdir -p "$prefix"
  # wineboot returns before the registry is written; wineserver -w waits until
  # every process of the prefix has ended and the server has saved it.
  timeout 240 "$wine" wineboot --init >/dev/null 2>&1 && timeout 120 "$wineserver" -w
}

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [[ ! -f $prefix/.ready ]]; then
  if ! boot; then
    echo "wine_run.sh: first boot of $prefix failed or timed out; trying once more" >&2
    timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
    boot || { echo "wine_run.sh: cannot boot a Wine prefix in $prefix" >&2; exit 1; }
  fi
  touch "$prefix/.ready"
fi
flock -u 9
exec 9>&-

$boot_only && exit 0
status=0
timeout 600 "$wine" "$@" || status=$?
# Leave no server behind holding the caller's output open.
timeout 60 "$wineserver" -w >/dev/null 2>&1 || true
exit "$status"
