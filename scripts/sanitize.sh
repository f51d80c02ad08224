#!/usr/bin/env bash
# Runs the test suite under the sanitizers:
#   1. the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (leaks
#      included, float-to-integer conversions checked, halting on the first report);
#   2. the whole suite built with ThreadSanitizer: every test drives the host's worker pool, and
#      the concurrency tests (ParallelRows, the same image on one and many threads, frames
#      rendered at once from several host threads) are the ones that matter here.
# Benchmarks are not built (they measure, they do not check) and the Windows cross build is
# scripts/windows.sh's; nothing else is left out. Prints the time of each half and the
# reliability figures the fault and concurrency tests report.
#
# Environment: ASAN_BUILD_DIR (default build-asan), TSAN_BUILD_DIR (default build-tsan), JOBS
# (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh

jobs=${JOBS:-$(nproc)}
asan_build=${ASAN_BUILD_DIR:-build-asan}
tsan_build=${TSAN_BUILD_DIR:-build-tsan}

# A huge request is an allocation that fails (std::bad_alloc), as without the sanitizer, not a
# report that ends the process: the fault tests rely on that.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizer/tsan.supp

# LeakSanitizer's own tracer can crash while it stops the threads at a process's exit
# ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error"), a fault of the
# sanitizer runtime that comes and goes with the machine's load, after the test itself passed.
# A test that failed only that way is run once more; any other failure, or the same crash
# twice, fails the suite.
rerun_tracer_crashes() {
  local build=$1
  local log=$build/Testing/Temporary/LastTest.log
  local failed=$build/Testing/Temporary/LastTestsFailed.log
  [ -f "$failed" ] || return 1
  local names=()
  while IFS=: read -r _ name; do
    # The test's own output in the log, from its start line to the next test's.
    local output
    output=$(awk -v t="$name" '$0 ~ "^[0-9]+/[0-9]+ Testing: " t "$" {on=1; next}
                               on && /^[0-9]+\/[0-9]+ Testing: / {exit} on' "$log")
    if ! grep -q "LeakSanitizer has encountered a fatal error" <<<"$output" ||
       ! grep -q "Tracer caught signal" <<<"$output"; then
      return 1
    fi
    names+=("$name")
  done <"$failed"
  ((${#names[@]})) || return 1
  echo "== rerunning after LeakSanitizer tracer crashes at exit: ${names[*]}"
  local pattern
  pattern="^($(IFS='|'; echo "${names[*]}"))\$"
  ctest --test-dir "$build" -R "$pattern" --output-on-failure
}

run_suite() {
  local name=$1 build=$2 sanitizer=$3
  local start=$SECONDS
  echo "== $name: building ($build)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUSTROVIA_SANITIZE="$sanitizer" -DLUSTROVIA_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs"
  local built=$SECONDS
  echo "== $name: running the tests"
  ctest --test-dir "$build" -j "$jobs" --output-on-failure || rerun_tracer_crashes "$build"
  echo "== $name: built in $((built - start)) s, tests ran in $((SECONDS - built)) s"
  grep -h '^\[ figures  \]' "$build/Testing/Temporary/LastTest.log" | sed "s/^/   $name /" || true
}

total=$SECONDS
run_suite "ASan+UBSan" "$asan_build" address
run_suite "TSan" "$tsan_build" thread
echo "== sanitizers: done in $((SECONDS - total)) s"
