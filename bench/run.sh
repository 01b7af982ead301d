#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints one table: every program at
# blocks of 64, 512 and 2048 in ns per host sample and times real time, its
# ratio to the peer compressor measured in the same run, the components,
# and the worst block after a loud-to-silence transition.
#
# usage: bench/run.sh [BUILD_DIR] [-- extra morvox-bench options]
#   BUILD_DIR defaults to build-bench/. The peer (LSP Compressor Mono, Debian
#   package lsp-plugins-vst) is installed when missing; if that fails its
#   rows say why and the rest still runs. Run it on a quiet machine: the
#   load average is printed with the table.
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

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVOX_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target morvox-bench morvox >/dev/null

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build/morvox-bench" --peer "$peer" "$@" 2>&1 || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
