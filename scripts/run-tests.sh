#!/usr/bin/env bash
# Builds everything with the stand-ins of this tree and runs every test.
# Usage: scripts/run-tests.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${1:-build}"
shift || true
jobs="$(nproc)"
cmake -S . -B "$build" -DRDBMON_STANDINS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
