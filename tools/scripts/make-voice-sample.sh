#!/usr/bin/env bash
# Regenerates examples/voice.wav, the bundled voice sample: a quiet phrase
# (about -24 dBFS) followed by a loud one (peaking at -1 dBFS), spoken by a
# speech synthesiser, 44.1 kHz mono 16-bit. Needs espeak-ng and sox.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/scripts/install-deps.sh espeak-ng sox
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
espeak-ng -v en-us -s 165 -p 45 -w "$work/q.wav" "This is a quiet voice."
espeak-ng -v en-us -s 165 -p 50 -a 200 -w "$work/l.wav" "And this one is loud!"
sox "$work/q.wav" -r 44100 -c 1 -b 16 "$work/q44.wav" rate -v gain -n -24
sox "$work/l.wav" -r 44100 -c 1 -b 16 "$work/l44.wav" gain -6 rate -v gain -n -1
sox "$work/q44.wav" "$work/l44.wav" examples/voice.wav pad 0.1 0.2
