#!/usr/bin/env bash
# Builds everything (effect module, minimal host, tools, tests, benchmarks) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
./scripts/check_layers.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
./scripts/sanitize.sh
./scripts/fuzz.sh
./scripts/windows.sh
