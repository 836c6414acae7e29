#!/usr/bin/env bash
# Builds and runs every test: the release build, then the same tests built
# under AddressSanitizer and UndefinedBehaviorSanitizer; then the standing
# reliability campaign: the integration tests under valgrind memcheck, short
# libFuzzer runs of every fuzz target (clang, ASan + UBSan) and the thread
# test under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

jobs=$(nproc)
for preset in release sanitize; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== memcheck: integration tests under valgrind"
ctest --preset memcheck -j "$jobs"

for preset in fuzz tsan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs"
done
