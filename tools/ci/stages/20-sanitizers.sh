#!/usr/bin/env bash
# AddressSanitizer with UndefinedBehaviorSanitizer and LeakSanitizer: builds
# everything in build-asan/ with -DMORVOX_SANITIZE=ON and runs the whole test
# suite there (the validator, the threaded tests and the 200-instance
# lifecycle test included). Any report fails the stage. Prints the figures
# the tests reported, for the main build and for this one.
set -euo pipefail
cd "$(dirname "$0")/../../.."
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS

source tools/ci/stage-lib.sh
stage_build asan "$logs/20-sanitizers.build" build-asan \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DMORVOX_SANITIZE=ON
built=$SECONDS
echo "asan: built in $((built - start)) s"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=report_objects=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 900 | tee "$logs/20-sanitizers.ctest"
echo "asan: tests ran in $((SECONDS - built)) s"

tools/ci/print-figures.sh build-test build-asan
