#!/usr/bin/env bash
# The second compiler: builds everything with clang++ (Release, warnings as
# errors) in build-clang/ and runs the test suite there, which holds the
# bit-exactness tests: the converters, the voice filters, the fixed-point
# operators and FFT and the compressor (each SIMD level against the scalar
# code and the models), the plug-in against its stream model and the shipped
# module against its scalar twin. A compiler that merged the float rounding
# chains or reordered a sum would fail them.
set -euo pipefail
cd "$(dirname "$0")/../../.."
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS

tools/scripts/install-deps.sh clang libclang-rt-14-dev

export CC=clang CXX=clang++
source tools/ci/stage-lib.sh
stage_build clang "$logs/50-clang.build" build-clang \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DMORVOX_BENCH=OFF -DMORVOX_WERROR=ON
built=$SECONDS
echo "clang: built in $((built - start)) s"

ctest --test-dir build-clang --output-on-failure -j"$(nproc)" --timeout 900 | tee "$logs/50-clang.ctest"
echo "clang: tests ran in $((SECONDS - built)) s"
