#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# the main build's tests first, then each further stage in tools/ci/stages/
# (sanitizer builds, other compilers, other platforms) in name order.
# Each ctest run's counts are added up into one closing line.
set -euo pipefail
cd "$(dirname "$0")"

export MORVOX_TEST_LOGS=${MORVOX_TEST_LOGS:-$PWD/build-logs}
rm -rf "$MORVOX_TEST_LOGS"
mkdir -p "$MORVOX_TEST_LOGS"

# The tests' LV2 host (lilv) and the real LV2 clients and validator they
# run, Qtractor, whose plug-in scanner loads the CLAP module, and Ardour,
# whose VST 3 scanner loads the VST 3 bundle.
tools/scripts/install-deps.sh liblilv-dev lilv-utils sordi ffmpeg qtractor ardour

start=$SECONDS
echo "== main build (g++, Release)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DMORVOX_WERROR=ON >/dev/null
cmake --build build-test -j"$(nproc)"
ctest --test-dir build-test --output-on-failure -j"$(nproc)" | tee "$MORVOX_TEST_LOGS/main.ctest"
echo "== main build: $((SECONDS - start)) s"

for stage in tools/ci/stages/*.sh; do
  [ -e "$stage" ] || continue
  stage_start=$SECONDS
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
  echo "== $(basename "$stage" .sh): $((SECONDS - stage_start)) s"
done

# One closing line over every ctest run of this script.
passed=0
failed=0
for log in "$MORVOX_TEST_LOGS"/*.ctest; do
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  [ -n "$line" ] || continue
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
echo "total time: $((SECONDS - start)) s"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
