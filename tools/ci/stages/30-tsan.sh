#!/usr/bin/env bash
# ThreadSanitizer: builds everything in build-tsan/ with -DMORVOX_TSAN=ON and
# runs the whole test suite there, among it the four instances on four
# threads and the program changes from another thread during block calls.
# Any report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../../.."
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS

source tools/ci/stage-lib.sh
stage_build tsan "$logs/30-tsan.build" build-tsan \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DMORVOX_TSAN=ON -DMORVOX_BENCH=OFF
built=$SECONDS
echo "tsan: built in $((built - start)) s"

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=1
ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" --timeout 900 | tee "$logs/30-tsan.ctest"
echo "tsan: tests ran in $((SECONDS - built)) s"

tools/ci/print-figures.sh build-tsan
