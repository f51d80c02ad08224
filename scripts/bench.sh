#!/usr/bin/env bash
# Builds the benchmarks with their peer (OpenCV, installed here with the build's other packages)
# and runs them: whole frames through the loaded module, stage shares, the memory floor, peak
# memory, and the OpenCV comparison. Extra arguments go to every benchmark program, e.g.
#   ./scripts/bench.sh --benchmark_filter=text1080
# BUILD_DIR picks the build folder (default build-bench); BENCH_OUT a folder for JSON results.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh libopencv-dev
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUSTROVIA_BENCH_PEERS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target frame_bench peers_bench
out=${BENCH_OUT:-}
for program in frame_bench peers_bench; do
  args=(--benchmark_counters_tabular=true)
  if [ -n "$out" ]; then
    mkdir -p "$out"
    args+=(--benchmark_out="$out/$program.json" --benchmark_out_format=json)
  fi
  "$build/bench/$program" "${args[@]}" "$@"
done
