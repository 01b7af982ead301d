#!/usr/bin/env bash
# Ardour's VST 3 scanner loads morvox.vst3 as Ardour does when it indexes
# plug-ins and writes what it found to its cache: one class, Morvox, with
# one audio input and one audio output, no side chain, no MIDI. The cache
# goes to a throw-away folder, not the user's. Exits 77 (skipped) for a
# sanitizer-instrumented module, which the scanner cannot load, and where
# Ardour is not installed (Debian: ardour).
#   check_ardour_scan.sh BUNDLE [instrumented]
set -euo pipefail
bundle=$1
if [ "${2:-}" = instrumented ]; then
  echo "SKIPPED: the scanner cannot load a module built with a sanitizer"
  exit 77
fi
scanner=$(dpkg -L ardour 2>/dev/null | grep '/ardour-vst3-scanner$' | head -n 1 || true)
if [ ! -x "$scanner" ]; then
  echo "SKIPPED: Ardour's ardour-vst3-scanner is not installed (Debian package ardour)"
  exit 77
fi

cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
# The scanner's libraries live in its own folder.
XDG_CACHE_HOME=$cache LD_LIBRARY_PATH=$(dirname "$scanner") timeout 60 "$scanner" -f "$bundle"
files=$(find "$cache" -name '*.v3i')
[ "$(wc -w <<<"$files")" -eq 1 ] || { echo "FAILED: expected one cache file, found: $files"; exit 1; }
cat "$files"
classes=$(grep -c '<VST3Info ' "$files" || true)
[ "$classes" -eq 1 ] || { echo "FAILED: $classes classes listed, expected one"; exit 1; }
info=$(grep '<VST3Info ' "$files")
for expected in 'name="Morvox"' 'n_inputs="1"' 'n_outputs="1"' 'n_aux_inputs="0"' 'n_aux_outputs="0"' \
  'n_midi_inputs="0"' 'n_midi_outputs="0"'; do
  grep -qF "$expected" <<<"$info" || { echo "FAILED: no $expected"; exit 1; }
done
echo "Ardour's scanner lists Morvox with one input and one output"
