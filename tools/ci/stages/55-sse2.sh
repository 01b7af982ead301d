#!/usr/bin/env bash
# The plug-in on a processor without AVX: runs the main build's tests of the
# converters, the FFT and its 16-bit vector lanes, the compressor, the
# pipeline and the scalar twin under qemu-user emulating a Nehalem
# (SSE2..SSE4.2, no AVX), where the run-time choice must fall back to the
# SSE2 and scalar kernels and every result must still match the models and
# the scalar module bit for bit. An AVX instruction outside the kernels
# chosen at run time would stop the emulated process. Skips itself when
# qemu-user cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/../../.."
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS

if ! tools/scripts/install-deps.sh qemu-user; then
  echo "sse2: SKIPPED: qemu-user cannot be installed here"
  exit 0
fi
build=${MORVOX_SSE2_BUILD:-build-test}
[ -x "$build/tests/resample/test_resample" ] || { echo "sse2: FAILED: run after the main build" >&2; exit 1; }

cpu=(qemu-x86_64 -cpu Nehalem)
level=$("${cpu[@]}" "$build/tests/resample/test_resample" --gtest_filter='Isa.*' | sed -n 's/^instruction set: //p')
[ "$level" = sse2 ] || { echo "sse2: FAILED: the emulated processor was taken for '$level'" >&2; exit 1; }
echo "sse2: the emulated processor is taken for $level"

# The test programs, each under the emulator; the log ends with a summary
# line in ctest's words so that test.sh counts these runs too.
runs=(
  "tests/resample/test_resample"
  "tests/fixedpoint/test_fixedpoint --gtest_filter=FftSimd.*:FftExact.*:LaneOps.*"
  "tests/compressor/test_compressor --gtest_filter=FrameSimd.*:DrcEngine.*"
  "tests/engine/test_engine"
  "tests/integration/test_integration --gtest_filter=Pipeline.*"
  "tests/integration/test_twin_modules"
)
passed=0
failed=0
: >"$logs/55-sse2.ctest"
for run in "${runs[@]}"; do
  read -r -a command <<<"$run"
  if "${cpu[@]}" "$build/${command[0]}" "${command[@]:1}" >>"$logs/55-sse2.ctest" 2>&1; then
    passed=$((passed + 1))
    echo "sse2: ok: $run"
  else
    failed=$((failed + 1))
    echo "sse2: FAILED: $run" >&2
  fi
done
total=$((passed + failed))
echo "$((100 * passed / total))% tests passed, $failed tests failed out of $total" | tee -a "$logs/55-sse2.ctest"
echo "sse2: $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
