#!/usr/bin/env bash
# Installs Morvox for the current user only, where Linux hosts look for
# plug-ins: the VST 2 module into ~/.vst/morvox.so, the LV2 bundle into
# ~/.lv2/morvox.lv2/, the CLAP module into ~/.clap/morvox.clap and the
# VST 3 bundle into ~/.vst3/morvox.vst3/. No root needed; rerun after a
# rebuild to update. `--uninstall` removes what it installed. Set VST_DIR,
# LV2_DIR, CLAP_DIR or VST3_DIR to use other folders (for example
# VST_DIR=~/.lxvst).
#
#   tools/scripts/install-user.sh [--uninstall] [BUILD_DIR | VST_MODULE]
#
# BUILD_DIR (default build/) holds morvox.so, lv2/morvox.lv2/,
# clap/morvox.clap and vst3/morvox.vst3/; a module file given instead is
# installed alone, with the other formats of its build tree when there are.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The product's identifiers (generated from its one description).
source tools/scripts/product.sh
vst_dir=${VST_DIR:-$HOME/.vst}
lv2_dir=${LV2_DIR:-$HOME/.lv2}
lv2_uri=$morvox_lv2_uri
clap_dir=${CLAP_DIR:-$HOME/.clap}
clap_id=$morvox_clap_id
vst3_dir=${VST3_DIR:-$HOME/.vst3}

# Whether the VST 3 bundle $1 is Morvox's: its Linux binary holds the 16
# bytes of Morvox's class id (on Linux, the id's text form read as bytes).
is_morvox_vst3() {
  local binary=$1/Contents/x86_64-linux/morvox.so
  [ -f "$binary" ] || return 1
  local bytes
  bytes=$(sed 's/../& /g' <<<"${morvox_vst3_class_id,,}")
  od -An -v -tx1 -w1 "$binary" | tr -d ' ' | tr '\n' ' ' | grep -qF " $bytes"
}

if [ "${1:-}" = "--uninstall" ]; then
  rm -f "$vst_dir/morvox.so"
  echo "Removed $vst_dir/morvox.so"
  # Only a bundle that is Morvox's own.
  if grep -qs "$lv2_uri" "$lv2_dir/morvox.lv2/manifest.ttl"; then
    rm -rf "$lv2_dir/morvox.lv2"
    echo "Removed $lv2_dir/morvox.lv2"
  fi
  if grep -qs "$clap_id" "$clap_dir/morvox.clap"; then
    rm -f "$clap_dir/morvox.clap"
    echo "Removed $clap_dir/morvox.clap"
  fi
  if is_morvox_vst3 "$vst3_dir/morvox.vst3"; then
    rm -rf "$vst3_dir/morvox.vst3"
    echo "Removed $vst3_dir/morvox.vst3"
  fi
  exit 0
fi

source=${1:-build}
if [ -d "$source" ]; then
  module=$source/morvox.so
  bundle=$source/lv2/morvox.lv2
  clap=$source/clap/morvox.clap
  vst3=$source/vst3/morvox.vst3
else
  module=$source
  bundle=$(dirname "$source")/lv2/morvox.lv2
  clap=$(dirname "$source")/clap/morvox.clap
  vst3=$(dirname "$source")/vst3/morvox.vst3
fi
if [ ! -f "$module" ]; then
  echo "install-user.sh: $module not found; build it first with ./build.sh" >&2
  exit 1
fi

# Copy under a temporary name and rename, so that a host scanning the
# folder at this moment never sees half a plug-in.
mkdir -p "$vst_dir"
cp "$module" "$vst_dir/.morvox.so.new"
mv -f "$vst_dir/.morvox.so.new" "$vst_dir/morvox.so"
echo "Installed $vst_dir/morvox.so"

if [ -f "$bundle/manifest.ttl" ]; then
  mkdir -p "$lv2_dir"
  rm -rf "$lv2_dir/.morvox.lv2.new"
  cp -r "$bundle" "$lv2_dir/.morvox.lv2.new"
  rm -rf "$lv2_dir/morvox.lv2"
  mv "$lv2_dir/.morvox.lv2.new" "$lv2_dir/morvox.lv2"
  echo "Installed $lv2_dir/morvox.lv2"
fi

if [ -f "$clap" ]; then
  mkdir -p "$clap_dir"
  cp "$clap" "$clap_dir/.morvox.clap.new"
  mv -f "$clap_dir/.morvox.clap.new" "$clap_dir/morvox.clap"
  echo "Installed $clap_dir/morvox.clap"
fi
# A bundle of that name that is not Morvox's stays as it is.
if [ -f "$vst3/Contents/x86_64-linux/morvox.so" ]; then
  if [ -e "$vst3_dir/morvox.vst3" ] && ! is_morvox_vst3 "$vst3_dir/morvox.vst3"; then
    echo "install-user.sh: $vst3_dir/morvox.vst3 is another plug-in; left as it is" >&2
  else
    mkdir -p "$vst3_dir"
    rm -rf "$vst3_dir/.morvox.vst3.new"
    cp -r "$vst3" "$vst3_dir/.morvox.vst3.new"
    rm -rf "$vst3_dir/morvox.vst3"
    mv "$vst3_dir/.morvox.vst3.new" "$vst3_dir/morvox.vst3"
    echo "Installed $vst3_dir/morvox.vst3"
  fi
fi
echo "Let your host rescan its plug-ins."
