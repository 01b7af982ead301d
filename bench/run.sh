#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints one table from one run: every
# program of the shipped module (morvox.so) and of its AVX2 and SSE2 twins
# (the same sources with the levels above compiled out), and the peer
# compressor, at blocks of 64, 512 and 2048: ns per host sample at 44.1 kHz,
# times real time, ratio to the peer at the same block and each row's cost at
# 64 over its cost at 512. Every row is the fastest of twelve repetitions run
# interleaved in random order with every other row's. Then the scalar twin's
# speed-up, the components, the worst block after loud-to-silence, and the
# targets, with met or MISSED and the worst program, for morvox.so and the
# AVX2 twin on the processor of the run (named in the summary, with the
# level morvox.so chose on it). A full run takes two to three minutes.
#
# usage: bench/run.sh [BUILD_DIR] [-- extra morvox-bench options]
#   BUILD_DIR defaults to build-bench/. The peer (LSP Compressor Mono, Debian
#   package lsp-plugins-vst) is installed when missing; if that fails its
#   rows say why and the rest still runs. Run it on a quiet machine: the
#   load average is printed with the table. Exit status: 0 when every target
#   is met, 3 when one is missed or could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
shift || true
[ "${1:-}" = "--" ] && shift

tools/scripts/install-deps.sh
peer=/usr/lib/vst/lsp-plugins/compressor-mono.so
if [ ! -e "$peer" ]; then
  tools/scripts/install-deps.sh lsp-plugins-vst || echo "run.sh: could not install lsp-plugins-vst; the peer rows will be skipped"
fi

# The twins are test targets: BUILD_TESTING=ON; morvox-bench depends on them.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DMORVOX_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target morvox-bench >/dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build/morvox-bench" --peer "$peer" "$@" 2>&1 || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
