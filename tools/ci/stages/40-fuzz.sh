#!/usr/bin/env bash
# Fuzzing: builds the three fuzz targets (tests/fuzz: the VST 2 host-action
# fuzzer, the CLAP and the LV2 fuzzers) and the plug-ins with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, replays each target's committed seeds, then fuzzes each for
# its campaign length: MORVOX_FUZZ_SECONDS (VST 2, 120 by default),
# MORVOX_FUZZ_CLAP_SECONDS and MORVOX_FUZZ_LV2_SECONDS (45 each). A crash, a
# sanitizer report, a non-finite output sample or an answer the interface
# does not allow fails the stage; the crashing input is kept in build-fuzz/
# as fuzz-crash-*, fuzz-clap-crash-* or fuzz-lv2-crash-*.
set -euo pipefail
cd "$(dirname "$0")/../../.."
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS

tools/scripts/install-deps.sh clang libclang-rt-14-dev

rm -rf build-fuzz/fuzz-corpus build-fuzz/fuzz-clap-corpus build-fuzz/fuzz-lv2-corpus
export CC=clang CXX=clang++
source tools/ci/stage-lib.sh
stage_build fuzz "$logs/40-fuzz.build" build-fuzz \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DMORVOX_BENCH=OFF -DMORVOX_FUZZ=ON \
  -DMORVOX_FUZZ_SECONDS="${MORVOX_FUZZ_SECONDS:-120}" \
  -DMORVOX_FUZZ_CLAP_SECONDS="${MORVOX_FUZZ_CLAP_SECONDS:-45}" \
  -DMORVOX_FUZZ_LV2_SECONDS="${MORVOX_FUZZ_LV2_SECONDS:-45}" -- --target morvox-fuzzers
built=$SECONDS
echo "fuzz: built in $((built - start)) s"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ctest --test-dir build-fuzz -V --timeout 900 >"$logs/40-fuzz.ctest" 2>&1 || status=$?
# Each fuzzer's totals and libFuzzer's final figures, under the test's name.
awk '
  /^ *Start +[0-9]+: / { n = $2; sub(":", "", n); name[n] = $3 }
  /^[0-9]+: (host-action fuzzer|CLAP fuzzer|LV2 fuzzer|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))/ {
    n = $1; sub(":", "", n); line = $0; sub(/^[0-9]+: /, "", line); print "  " name[n] ": " line
  }
  /Test +#|tests passed/ { print }
' "$logs/40-fuzz.ctest" || true
if [ "$status" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|runtime error|host-action fuzzer:|CLAP fuzzer:|LV2 fuzzer:|Test unit written' \
    "$logs/40-fuzz.ctest" | head -n 40 >&2
  echo "fuzz: FAILED (full output in $logs/40-fuzz.ctest)" >&2
  exit 1
fi
echo "fuzz: ran in $((SECONDS - built)) s"
