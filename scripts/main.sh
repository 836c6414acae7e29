#!/usr/bin/env bash
# The main job: builds the four libraries and lists what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
echo "Built:"
ls -l build/release/fmu-libraries/*.so
