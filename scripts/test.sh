#!/usr/bin/env bash
# Builds everything (effect module, minimal host, tools, tests, benchmarks), runs every test (the
# look-development page's in headless Chromium among them) and one brief row of each benchmark
# program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
./scripts/check_layers.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
BUILD_DIR=$build ./scripts/web_test.sh

# One row of each benchmark program, briefly, so that a benchmark that no longer runs, or whose
# check of what it timed fails, fails here. Google Benchmark exits 0 after a row's error, so the
# row's JSON result is read too: exactly one row ran and it reported no error.
bench_rows=(
  "core_pixels_bench ^BM_Import8$"
  "core_stages_bench ^BM_Composite/all_threads:1/"
  "metal_frame_bench ^BM_MetalFrame8/all_threads:1/"
  "chrome_frame_bench ^BM_ChromeFrame8/all_threads:1/"
  "extrusion_pass_bench ^BM_ExtrusionPass/8/1/"
  "frame_bench ^BM_Frame/layer:0/chrome:0/bits:8/3d:0/threads:8/"
  "peers_bench ^BM_Bloom/threads:0/"
)
bench_start=$SECONDS
bench_json=$(mktemp)
bench_log=$(mktemp)
trap 'rm -f "$bench_json" "$bench_log"' EXIT
for row in "${bench_rows[@]}"; do
  read -r program filter <<<"$row"
  if [ "$program" = peers_bench ] && [ ! -x "$build/bench/$program" ]; then
    echo "Benchmark row: peers_bench skipped: this command does not install OpenCV and it is" \
         "not installed here, so the peer comparison is not built (./scripts/bench.sh installs" \
         "OpenCV and runs the comparison)"
    continue
  fi
  status=0
  "$build/bench/$program" --benchmark_filter="$filter" --benchmark_min_time=0.01 \
    --benchmark_out="$bench_json" --benchmark_out_format=json >"$bench_log" 2>&1 || status=$?
  rows=$(grep -c '^ *"name": ' "$bench_json" || true)
  error=$(grep -A1 '"error_occurred": true' "$bench_json" |
          sed -n 's/.*"error_message": "\(.*\)",*$/\1/p' || true)
  if [ "$status" -ne 0 ] || [ "$rows" -ne 1 ] || [ -n "$error" ]; then
    cat "$bench_log"
    echo "Benchmark row failed: $program $filter (exit $status, $rows rows${error:+, $error})"
    exit 1
  fi
  echo "Benchmark row: $program $filter ran and checked"
done
echo "Benchmark rows: $((SECONDS - bench_start)) s"
./scripts/sanitize.sh
./scripts/fuzz.sh
./scripts/windows.sh
