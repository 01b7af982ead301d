#!/usr/bin/env bash
# The bundle in LV2_FOLDER (the build tree's lv2/) against the LV2
# specifications (lv2_validate), and as lv2info shows it: the name, the
# class, the four ports and the eight presets named as the programs.
#   check_bundle.sh LV2_FOLDER
set -euo pipefail
folder=$1
bundle=$folder/morvox.lv2
# The URI and the program names, from the product's description.
source "$(dirname "$0")/../../tools/scripts/product.sh"
uri=$morvox_lv2_uri
fail() { echo "FAILED: $*" >&2; exit 1; }

lv2_validate "$bundle"/*.ttl >"${TMPDIR:-/tmp}/lv2_validate.$$" 2>&1 || { cat "${TMPDIR:-/tmp}/lv2_validate.$$"; fail "lv2_validate"; }
summary=$(tail -n 1 "${TMPDIR:-/tmp}/lv2_validate.$$")
rm -f "${TMPDIR:-/tmp}/lv2_validate.$$"
grep -q '^Found 0 errors' <<<"$summary" || fail "lv2_validate: $summary"
echo "lv2_validate: $summary"

# The system's specifications beside the bundle, so that lv2info knows the
# plug-in classes.
info=$(LV2_PATH="$folder:/usr/lib/lv2" lv2info "$uri")
expect() { grep -Eq "$1" <<<"$info" || { echo "$info"; fail "lv2info shows no line matching: $1"; }; }
expect '^\s*Name:\s+Morvox$'
expect '^\s*Class:\s+Filter Plugin$'
expect '^\s*Has latency:\s+yes, reported by port 3$'
expect 'Optional Features:\s+http://lv2plug.in/ns/lv2core#hardRTCapable'
[ "$(grep -c '^\s*Port [0-9]*:$' <<<"$info")" -eq 4 ] || fail "lv2info shows other than four ports"
for symbol in in out program latency; do
  expect "^\s*Symbol:\s+$symbol$"
done
presets=$(sed -n '/Presets:/,/^\s*$/p' <<<"$info" | sed '1d; s/^\s*//; /^$/d' | LC_ALL=C sort | xargs)
[ "$presets" = "$(printf '%s\n' "${morvox_programs[@]}" | LC_ALL=C sort | xargs)" ] ||
  fail "lv2info presets: $presets"
for index in "${!morvox_programs[@]}"; do
  expect "^\s*$index = \"${morvox_programs[$index]}\"$"
done
echo "lv2info: Morvox, Filter Plugin, 4 ports, latency on port 3, presets $presets"
