#!/usr/bin/env bash
# Installs Morvox from this archive for the current user, where Linux hosts
# look for plug-ins: lib/vst/ into ~/.vst, lib/lv2/ into ~/.lv2,
# lib/clap/ into ~/.clap, lib/vst3/ into ~/.vst3, and links the tools in
# bin/ into ~/.local/bin (they keep finding the plug-in in this folder's
# lib/vst/, so leave the folder where it is). No root needed. Set VST_DIR,
# LV2_DIR, CLAP_DIR, VST3_DIR or BIN_DIR to use other folders.
#
#   ./install.sh              install, replacing an earlier install
#   ./install.sh --uninstall  remove what this archive installs
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin_dir=${BIN_DIR:-$HOME/.local/bin}

target_dir() {
  case $1 in
    vst) echo "${VST_DIR:-$HOME/.vst}" ;;
    lv2) echo "${LV2_DIR:-$HOME/.lv2}" ;;
    clap) echo "${CLAP_DIR:-$HOME/.clap}" ;;
    vst3) echo "${VST3_DIR:-$HOME/.vst3}" ;;
    *) return 1 ;;
  esac
}

case ${1:-} in
  "") mode=install ;;
  --uninstall) mode=uninstall ;;
  *) echo "install.sh: unknown option $1 (use --uninstall to remove)" >&2; exit 2 ;;
esac

for format_dir in "$here"/lib/*/; do
  format=$(basename "$format_dir")
  dir=$(target_dir "$format") || continue
  for item in "$format_dir"*; do
    name=$(basename "$item")
    if [ $mode = uninstall ]; then
      # Only what is the same as this archive's: never another plug-in
      # that happens to have the name.
      if [ -e "$dir/$name" ] && diff -rq "$item" "$dir/$name" >/dev/null 2>&1; then
        rm -rf "${dir:?}/$name"
        echo "Removed $dir/$name"
      fi
      continue
    fi
    # Copied under a temporary name and renamed, so that a host scanning
    # the folder never sees half a plug-in.
    mkdir -p "$dir"
    rm -rf "${dir:?}/.$name.new"
    cp -R "$item" "$dir/.$name.new"
    rm -rf "${dir:?}/$name"
    mv "$dir/.$name.new" "$dir/$name"
    echo "Installed $dir/$name"
  done
done

for tool in "$here"/bin/*; do
  name=$(basename "$tool")
  if [ $mode = uninstall ]; then
    if [ -L "$bin_dir/$name" ] && [ "$(readlink "$bin_dir/$name")" = "$tool" ]; then
      rm -f "$bin_dir/$name"
      echo "Removed $bin_dir/$name"
    fi
    continue
  fi
  if [ -e "$bin_dir/$name" ] && ! [ -L "$bin_dir/$name" ]; then
    echo "install.sh: $bin_dir/$name exists and is not a link; left as it is" >&2
    continue
  fi
  mkdir -p "$bin_dir"
  ln -sfn "$tool" "$bin_dir/$name"
  echo "Linked $bin_dir/$name"
done
[ $mode = install ] && echo "Let your host rescan its plug-ins." || true
