#!/usr/bin/env bash
# Fuzzing: builds the host-action fuzzer (tests/fuzz) and the plug-in with
# clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, replays the committed seeds, then fuzzes for
# MORVOX_FUZZ_SECONDS (120 by default). A crash, a sanitizer report or a
# non-finite output sample fails the stage; the crashing input is kept in
# build-fuzz/ as fuzz-crash-*.
set -euo pipefail
cd "$(dirname "$0")/../../.."
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS

tools/scripts/install-deps.sh clang libclang-rt-14-dev

rm -rf build-fuzz/fuzz-corpus
export CC=clang CXX=clang++
source tools/ci/stage-lib.sh
stage_build fuzz "$logs/40-fuzz.build" build-fuzz \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DMORVOX_BENCH=OFF -DMORVOX_FUZZ=ON \
  -DMORVOX_FUZZ_SECONDS="${MORVOX_FUZZ_SECONDS:-120}" -- --target morvox-fuzz
built=$SECONDS
echo "fuzz: built in $((built - start)) s"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ctest --test-dir build-fuzz -V --timeout 900 >"$logs/40-fuzz.ctest" 2>&1 || status=$?
grep -E '^[0-9]+: (host-action fuzzer|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))|Test +#|tests passed' \
  "$logs/40-fuzz.ctest" | sed -E 's/^[0-9]+: /  /' || true
if [ "$status" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|runtime error|host-action fuzzer:|Test unit written' "$logs/40-fuzz.ctest" | head -n 40 >&2
  echo "fuzz: FAILED (full output in $logs/40-fuzz.ctest)" >&2
  exit 1
fi
echo "fuzz: ran in $((SECONDS - built)) s"
