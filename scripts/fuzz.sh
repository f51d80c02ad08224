#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# gives each a short run of a fixed number of executions from a fixed seed, starting from its
# regression inputs in fuzz/corpus/<target>/ (and, for the tool's PNG reader, the PngSuite
# files). Any crash, leak, sanitizer report, broken check or input slower than the time bound
# fails the run; the input that did it is kept in the artifact folder.
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_ARTIFACTS (default
# $FUZZ_BUILD_DIR/artifacts), FUZZ_RUNS_SCALE (multiplies every run count; default 1),
# JOBS (build jobs; default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/bootstrap.sh clang-14 libclang-rt-14-dev

jobs=${JOBS:-$(nproc)}
build=${FUZZ_BUILD_DIR:-build-fuzz}
artifacts=${FUZZ_ARTIFACTS:-$build/artifacts}
scale=${FUZZ_RUNS_SCALE:-1}
# No single input may take longer than this, sanitizers and coverage included: one frame of a
# world of at most 24 x 24 pixels (frame_fuzzer), a sequence of up to twelve commands with at
# most two such frames (effect_main_fuzzer), one file or command line (cli_input_fuzzer).
timeout_seconds=20

start=$SECONDS
echo "== fuzz targets: building ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DLUSTROVIA_SANITIZE=address -DLUSTROVIA_FUZZ=ON \
  -DLUSTROVIA_TESTS=OFF -DLUSTROVIA_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target frame_fuzzer effect_main_fuzzer cli_input_fuzzer
echo "== fuzz targets: built in $((SECONDS - start)) s"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
# Leaks inside other libraries (fontconfig keeps its configuration for the process's life).
export LSAN_OPTIONS=suppressions=$root/scripts/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$artifacts"

# target, executions, seed folders beyond its own corpus
fuzz() {
  local target=$1 runs=$(($2 * scale))
  shift 2
  local work log begin
  work=$(mktemp -d)
  log=$(mktemp)
  begin=$SECONDS
  # New inputs go to the scratch folder; the kept corpus is only read.
  if ! "$build/fuzz/$target" -runs="$runs" -seed=1 -timeout="$timeout_seconds" \
    -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$root/$artifacts/$target-" \
    "$work" "fuzz/corpus/$target" "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz.sh: $target failed; the input is in $artifacts/" >&2
    rm -rf "$work"
    exit 1
  fi
  local executed slowest
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log")
  echo "== $target: $executed executions, 0 crashes, slowest input ${slowest} s" \
    "(bound ${timeout_seconds} s), $((SECONDS - begin)) s"
  rm -rf "$work" "$log"
}

fuzz frame_fuzzer 16000
fuzz effect_main_fuzzer 14000
fuzz cli_input_fuzzer 30000 tests/tools/pngsuite
echo "== fuzzing: done in $((SECONDS - start)) s"
