#!/usr/bin/env bash
# Builds and runs every test: the release build (with it the Windows
# libraries under Wine, the aarch64 libraries under qemu-user, the libraries
# built from the archives' sources and the documentation pages in headless
# Chromium), then the same tests built under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the standing
# reliability campaign: the integration tests under valgrind memcheck, short
# libFuzzer runs of every fuzz target (clang, ASan + UBSan) and the thread
# test under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

jobs=$(nproc)
# Configures, builds and runs the tests of each preset named.
build_and_test() {
  for preset in "$@"; do
    echo "=== ${preset}: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== ${preset}: tests"
    ctest --preset "$preset" -j "$jobs"
  done
}

build_and_test release sanitize

echo "=== memcheck: integration tests under valgrind"
ctest --preset memcheck -j "$jobs"

build_and_test fuzz tsan
