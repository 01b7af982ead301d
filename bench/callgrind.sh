#!/usr/bin/env bash
# Instructions per host sample for each program, counted by callgrind on a
# fixed render (bench/count_main.cpp): exact and repeatable, so changes can
# be compared on a loaded machine where wall-clock timings wander.
#
# usage: bench/callgrind.sh [BUILD_DIR] [-- extra morvox-count options]
#   BUILD_DIR defaults to build-bench/ (configured and built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
shift || true
[ "${1:-}" = "--" ] && shift

command -v valgrind >/dev/null || tools/scripts/install-deps.sh valgrind
if [ ! -x "$build/morvox-count" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVOX_BENCH=ON >/dev/null
fi
cmake --build "$build" -j2 --target morvox-count morvox >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" \
  "$build/morvox-count" "$@" >/dev/null 2>"$out/valgrind.log" || { cat "$out/valgrind.log"; exit 1; }

printf '%-14s %14s %12s\n' program instructions 'per sample'
for dump in $(ls "$out"/cg.*.* | sort -t. -k3 -n); do
  desc=$(grep -m1 '^desc: Trigger: Client Request: ' "$dump" | sed 's/^desc: Trigger: Client Request: //')
  [ -n "$desc" ] || continue
  name=$(awk '{print $3}' <<<"$desc")
  samples=$(awk '{print $5}' <<<"$desc")
  total=$(grep -E '^(summary|totals):' "$dump" | head -n1 | awk '{print $2}')
  awk -v n="$name" -v t="$total" -v s="$samples" 'BEGIN { printf "%-14s %14d %12.1f\n", n, t, t / s }'
done
