#!/usr/bin/env bash
# Builds the plug-ins (VST 2, LV2, CLAP, VST 3) and the tools in build/, then
# renders the bundled voice sample through all eight programs into
# out/voice-<index>-<name>.wav.
set -euo pipefail
cd "$(dirname "$0")"

tools/scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
echo "Built build/morvox.so (VST 2), build/lv2/morvox.lv2 (LV2), build/clap/morvox.clap (CLAP), build/vst3/morvox.vst3 (VST 3)"

build/morvox-render --stats --program all examples/voice.wav --out-dir out
