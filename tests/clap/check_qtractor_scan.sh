#!/usr/bin/env bash
# Qtractor's plug-in scanner lists morvox.clap as Qtractor shows it: one
# plug-in named Morvox, with one audio input and one audio output, no MIDI,
# one parameter. The scanner reads "CLAP:" and a module's path on its
# standard input and prints one line per plug-in:
#   CLAP|name|audio ins:outs|MIDI ins:outs|parameter ins:outs|flags|file|index|id
# Exits 77 (skipped) for a sanitizer-instrumented module, which the scanner
# cannot load, and where Qtractor is not installed (Debian: qtractor).
#   check_qtractor_scan.sh MODULE [instrumented]
set -euo pipefail
module=$1
if [ "${2:-}" = instrumented ]; then
  echo "SKIPPED: the scanner cannot load a module built with a sanitizer"
  exit 77
fi
scanner=$(dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -n 1 || true)
if [ ! -x "$scanner" ]; then
  echo "SKIPPED: Qtractor's qtractor_plugin_scan is not installed (Debian package qtractor)"
  exit 77
fi

# No display needed: the scanner is a Qt program that opens no window.
listing=$(echo "CLAP:$module" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner")
echo "$listing"
[ "$(wc -l <<<"$listing")" -eq 1 ] || { echo "FAILED: expected one plug-in"; exit 1; }
IFS='|' read -r kind name audio midi params _ file index _ <<<"$listing"
[ "$kind" = CLAP ] && [ "$name" = Morvox ] && [ "$file" = "$module" ] && [ "$index" = 0 ] ||
  { echo "FAILED: not Morvox from $module"; exit 1; }
[ "$audio" = 1:1 ] || { echo "FAILED: audio inputs:outputs $audio, expected 1:1"; exit 1; }
[ "$midi" = 0:0 ] && [ "$params" = 1:0 ] || { echo "FAILED: MIDI $midi, parameters $params"; exit 1; }
echo "Qtractor lists Morvox with one input and one output"
