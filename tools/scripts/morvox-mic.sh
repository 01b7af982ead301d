#!/usr/bin/env bash
# The Morvox microphone: a virtual microphone, "Morvox microphone", that
# every application can pick, fed from the default capture device through
# the Morvox LV2 plug-in by PipeWire's filter chain.
#
#   morvox-mic.sh install [PROGRAM]   write the PipeWire drop-in and load it
#   morvox-mic.sh program PROGRAM     switch the running microphone's program
#   morvox-mic.sh status              is it there, its program, its latency
#   morvox-mic.sh uninstall           remove what install wrote
#   morvox-mic.sh --version           print the version
#
# PROGRAM is an index, 0 to 7, or a program's name in any case (the list
# below). install without one takes the drop-in's own.
#
# The drop-in goes into PipeWire's user configuration folder,
# ${XDG_CONFIG_HOME:-~/.config}/pipewire/pipewire.conf.d/, and PipeWire loads
# it when it starts: install and uninstall restart PipeWire's user services
# (a second or so without sound). program changes the running microphone's
# control and the drop-in, and restarts nothing.
set -euo pipefail

me=morvox-mic
# Its own folder, through any symbolic link to it (an archive's install.sh
# links the tools into ~/.local/bin).
here=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)
# The product's facts (generated, product.sh): the LV2 URI, the programs'
# names and their delays in host samples. Beside the script in the source
# tree, or installed under share/morvox/ next to bin/.
for facts in "$here/product.sh" "$here/../share/morvox/product.sh" ""; do
  [ -f "$facts" ] && break
done
[ -n "$facts" ] || { echo "$me: product.sh is missing next to this script" >&2; exit 1; }
# shellcheck source=product.sh
source "$facts"
uri=$morvox_lv2_uri
names=("${morvox_programs[@]}")
delays=("${morvox_delays[@]}")
marker="# Written by morvox-mic.sh install; morvox-mic.sh uninstall removes it."
dropin_dir=${XDG_CONFIG_HOME:-$HOME/.config}/pipewire/pipewire.conf.d
dropin=$dropin_dir/morvox-mic.conf
source_node=morvox_microphone          # what applications record
control_node=morvox_microphone.input   # the chain's node, which holds its controls

fail() { echo "$me: $*" >&2; exit 1; }

usage() {
  local i
  sed -n '2,/^set -euo/{/^set -euo/d; s/^# \{0,1\}//; p}' "$0"
  echo
  echo "Programs:"
  for i in "${!names[@]}"; do
    echo "  $i ${names[$i]}"
  done
}

# The example drop-in: beside the script in the source tree, or installed
# under share/morvox/ next to bin/.
example() {
  for candidate in "$here/../../examples/pipewire/morvox-mic.conf" "$here/../share/morvox/pipewire/morvox-mic.conf"; do
    [ -f "$candidate" ] && { echo "$candidate"; return; }
  done
  fail "the example drop-in morvox-mic.conf is missing next to this script"
}

# PROGRAM (index or name) -> index, or a one-line error.
program_index() {
  local wanted=$1 i
  if [[ $wanted =~ ^[0-9]$ ]] && [ "$wanted" -lt "${#names[@]}" ]; then
    echo "$wanted"
    return
  fi
  for i in "${!names[@]}"; do
    if [ "${names[$i],,}" = "${wanted,,}" ]; then
      echo "$i"
      return
    fi
  done
  fail "unknown program '$wanted': give 0 to 7 or one of ${names[*]}"
}

require_pipewire() {
  command -v pw-cli >/dev/null || fail "pw-cli not found: install PipeWire's tools (Debian: pipewire-bin)"
  pw-cli info 0 >/dev/null 2>&1 || fail "PipeWire is not running (pw-cli cannot reach it)"
}

# The bundle where PipeWire's LV2 host looks: LV2_PATH, else lilv's folders.
require_bundle() {
  local folders folder
  IFS=: read -r -a folders <<<"${LV2_PATH:-$HOME/.lv2:/usr/local/lib/lv2:/usr/lib/lv2}"
  for folder in "${folders[@]}"; do
    for manifest in "$folder"/*/manifest.ttl; do
      [ -f "$manifest" ] && grep -qF "<$uri>" "$manifest" && return
    done
  done
  fail "the Morvox LV2 bundle is not installed (run tools/scripts/install-user.sh, or set LV2_PATH)"
}

ours() { [ -f "$dropin" ] && grep -qxF "$marker" "$dropin"; }

node_id() {
  pw-cli ls Node 2>/dev/null |
    awk -v name="$1" '/^[[:space:]]*id [0-9]+,/ { id = $2; sub(",", "", id) }
                       $0 ~ "node.name = \"" name "\"" { print id; exit }'
}

current_program() {
  local id=$1
  pw-cli enum-params "$id" Props 2>/dev/null |
    awk '/String "morvox:program"/ { getline; print int($2); exit }'
}

# The drop-in for program $1, from the example.
write_dropin() {
  local index=$1 name=${names[$1]} tmp
  mkdir -p "$dropin_dir"
  tmp=$(mktemp "$dropin_dir/.morvox-mic.conf.XXXXXX")
  {
    echo "$marker"
    sed -E -e "s/(\"program\" = )[0-7]/\\1$index/" \
      -e "s/(node.description = \"Morvox microphone) \\([A-Za-z_]+\\)\"/\\1 ($name)\"/" "$(example)"
  } >"$tmp"
  mv -f "$tmp" "$dropin"
}

# PipeWire reads its drop-ins when it starts: restart the user services that
# run (the session manager and the PulseAudio server go with PipeWire).
restart_pipewire() {
  local units=() unit
  command -v systemctl >/dev/null && systemctl --user is-active --quiet pipewire.service 2>/dev/null ||
    return 1
  for unit in pipewire.service pipewire-pulse.service wireplumber.service; do
    systemctl --user is-active --quiet "$unit" 2>/dev/null && units+=("$unit")
  done
  systemctl --user restart "${units[@]}"
}

wait_for_node() {  # NAME PRESENT(1)|ABSENT(0): up to ten seconds
  local i
  for i in $(seq 100); do
    if [ -n "$(node_id "$1")" ]; then [ "$2" = 1 ] && return 0; else [ "$2" = 0 ] && return 0; fi
    sleep 0.1
  done
  return 1
}

cmd_install() {
  local index=$morvox_microphone_program
  [ $# -le 1 ] || fail "install takes one program at most"
  [ $# -eq 1 ] && index=$(program_index "$1")
  require_pipewire
  require_bundle
  [ ! -e "$dropin" ] || ours || fail "$dropin exists and was not written by $me; move it away first"
  write_dropin "$index"
  if ! restart_pipewire; then
    echo "$me: wrote $dropin; PipeWire is not run by systemd here, so restart PipeWire to load it"
    return
  fi
  wait_for_node "$source_node" 1 || fail "PipeWire did not create the microphone; see: journalctl --user -u pipewire"
  echo "Morvox microphone (${names[$index]}) is ready: pick \"Morvox microphone\" as the microphone in your application."
}

cmd_program() {
  [ $# -eq 1 ] || fail "program takes one PROGRAM"
  local index id
  index=$(program_index "$1")
  require_pipewire
  id=$(node_id "$control_node")
  [ -n "$id" ] || fail "the Morvox microphone is not running (install it first)"
  pw-cli set-param "$id" Props "{ params = [ \"morvox:program\" $index ] }" >/dev/null ||
    fail "PipeWire refused the program change"
  # The drop-in keeps the choice for the next start.
  ours && write_dropin "$index"
  echo "Morvox microphone: program $index ${names[$index]}"
}

cmd_status() {
  [ $# -eq 0 ] || fail "status takes no arguments"
  if ours; then echo "drop-in:    $dropin"; else echo "drop-in:    not installed"; fi
  require_pipewire
  local id index rate quantum forced
  id=$(node_id "$control_node")
  if [ -z "$id" ] || [ -z "$(node_id "$source_node")" ]; then
    echo "microphone: not running"
    return 1
  fi
  index=$(current_program "$id")
  echo "microphone: running, node \"$source_node\""
  echo "program:    $index ${names[$index]:-?}"
  rate=$(pw-metadata -n settings 0 clock.rate 2>/dev/null | sed -n "s/.*value:'\([0-9]*\)'.*/\1/p")
  quantum=$(pw-metadata -n settings 0 clock.quantum 2>/dev/null | sed -n "s/.*value:'\([0-9]*\)'.*/\1/p")
  forced=$(pw-metadata -n settings 0 clock.force-quantum 2>/dev/null | sed -n "s/.*value:'\([0-9]*\)'.*/\1/p")
  [ "${forced:-0}" -gt 0 ] && quantum=$forced
  rate=${rate:-48000}
  quantum=${quantum:-1024}
  awk -v d="${delays[$index]}" -v q="$quantum" -v r="$rate" 'BEGIN {
    printf "latency:    %.1f ms: Morvox %d samples (%.1f ms) and one PipeWire period of %d samples (%.1f ms) at %d Hz\n",
      1000 * (d + q) / r, d, 1000 * d / r, q, 1000 * q / r, r }'
}

cmd_uninstall() {
  [ $# -eq 0 ] || fail "uninstall takes no arguments"
  if ! [ -e "$dropin" ]; then
    echo "$me: not installed; nothing to remove"
    return
  fi
  ours || fail "$dropin was not written by $me; leaving it alone"
  rm -f "$dropin"
  if restart_pipewire; then
    wait_for_node "$source_node" 0 || fail "removed $dropin, but the microphone is still there"
    echo "Removed the Morvox microphone."
  else
    echo "$me: removed $dropin; restart PipeWire to take the microphone away"
  fi
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  install) cmd_install "$@" ;;
  program) cmd_program "$@" ;;
  status) cmd_status "$@" ;;
  uninstall) cmd_uninstall "$@" ;;
  -h | --help | help) usage ;;
  --version) echo "$me $morvox_version" ;;
  *) usage >&2; exit 2 ;;
esac
