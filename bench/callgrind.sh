#!/usr/bin/env bash
# Instructions per host sample for each program, counted by callgrind on a
# fixed render (bench/count_main.cpp): exact and repeatable, so changes can
# be compared on a loaded machine where wall-clock timings wander. Valgrind
# reports a processor without AVX-512, so morvox.so runs its AVX2 kernels
# here; the SSE2 and scalar twins show the lower levels.
#
# usage: bench/callgrind.sh [BUILD_DIR [MODULE]] [-- extra morvox-count options]
#   BUILD_DIR defaults to build-bench/ (configured when missing). MODULE is a
#   module file, or one of this build's modules by target name (morvox,
#   morvox-avx2, morvox-sse2, morvox-scalar), which is built first; the
#   default is morvox.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
shift || true
module=morvox
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  module=$1
  shift
fi
[ "${1:-}" = "--" ] && shift

command -v valgrind >/dev/null || tools/scripts/install-deps.sh valgrind
if [ ! -x "$build/morvox-count" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DMORVOX_BENCH=ON >/dev/null
fi
targets=(morvox-count)
if [ -f "$module" ]; then
  plugin=$module
else
  targets+=("$module")
  plugin=$build/$module.so
fi
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" \
  "$build/morvox-count" --plugin "$plugin" "$@" >/dev/null 2>"$out/valgrind.log" || { cat "$out/valgrind.log"; exit 1; }

echo "module: $plugin"
printf '%-14s %14s %12s\n' program instructions 'per sample'
# One dump per program, cg.PID.1 to cg.PID.8, in program order.
for dump in $(cd "$out" && ls cg.*.* | sort -t. -k3 -n); do
  dump=$out/$dump
  desc=$(grep -m1 '^desc: Trigger: Client Request: ' "$dump" | sed 's/^desc: Trigger: Client Request: //')
  [ -n "$desc" ] || continue
  name=$(awk '{print $3}' <<<"$desc")
  samples=$(awk '{print $5}' <<<"$desc")
  total=$(grep -E '^(summary|totals):' "$dump" | head -n1 | awk '{print $2}')
  awk -v n="$name" -v t="$total" -v s="$samples" 'BEGIN { printf "%-14s %14d %12.1f\n", n, t, t / s }'
done
