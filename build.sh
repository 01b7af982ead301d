#!/usr/bin/env bash
# Builds the plug-in and its tools in build/ and shows what a host sees of it.
set -euo pipefail
cd "$(dirname "$0")"

tools/scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
build/morvox-host --plugin build/morvox.so
