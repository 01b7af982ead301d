#!/usr/bin/env bash
# Regenerates the pictures in docs/ (shown in README.md) from the current
# code: builds the plug-in and morvox-render in build/, measures what comes
# out of the plug-in and draws the PNGs with matplotlib. Prints the measured
# numbers as well. Needs Debian's python3-numpy and python3-matplotlib.
set -euo pipefail
cd "$(dirname "$0")/../.."

tools/scripts/install-deps.sh python3-numpy python3-matplotlib
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)" --target morvox morvox-render morvox-facts >/dev/null
build/morvox-facts json >build/morvox-facts.json
# Debian's interpreter, which has the packages above (a python3 earlier in
# PATH, such as a virtual environment's, may not).
/usr/bin/python3 tools/scripts/make_pictures.py build/morvox-render build/morvox-facts.json docs
echo "Wrote docs/voices.png and docs/compressor.png"
