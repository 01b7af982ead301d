#!/usr/bin/env bash
# Installs Morvox for the current user only, where Linux hosts look for
# plug-ins: the VST 2 module into ~/.vst/morvox.so and the LV2 bundle into
# ~/.lv2/morvox.lv2/. No root needed; rerun after a rebuild to update.
# `--uninstall` removes what it installed. Set VST_DIR or LV2_DIR to use
# other folders (for example VST_DIR=~/.lxvst).
#
#   tools/scripts/install-user.sh [--uninstall] [BUILD_DIR | VST_MODULE]
#
# BUILD_DIR (default build/) holds morvox.so and lv2/morvox.lv2/; a module
# file given instead is installed alone, with the bundle of its build tree
# when there is one.
set -euo pipefail
cd "$(dirname "$0")/../.."

vst_dir=${VST_DIR:-$HOME/.vst}
lv2_dir=${LV2_DIR:-$HOME/.lv2}
lv2_uri=https://morvox.dev/lv2/morvox

if [ "${1:-}" = "--uninstall" ]; then
  rm -f "$vst_dir/morvox.so"
  echo "Removed $vst_dir/morvox.so"
  # Only a bundle that is Morvox's own.
  if grep -qs "$lv2_uri" "$lv2_dir/morvox.lv2/manifest.ttl"; then
    rm -rf "$lv2_dir/morvox.lv2"
    echo "Removed $lv2_dir/morvox.lv2"
  fi
  exit 0
fi

source=${1:-build}
if [ -d "$source" ]; then
  module=$source/morvox.so
  bundle=$source/lv2/morvox.lv2
else
  module=$source
  bundle=$(dirname "$source")/lv2/morvox.lv2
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
echo "Let your host rescan its plug-ins."
