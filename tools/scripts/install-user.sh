#!/usr/bin/env bash
# Installs the plug-in for the current user only: copies build/morvox.so (or
# the file given) into ~/.vst/, where Linux hosts look for VST 2 plug-ins.
# No root needed; rerun after a rebuild to update. `--uninstall` removes it.
# Set VST_DIR to install into another folder (for example ~/.lxvst).
#
#   tools/scripts/install-user.sh [--uninstall] [PLUGIN]
set -euo pipefail
cd "$(dirname "$0")/../.."

target_dir=${VST_DIR:-$HOME/.vst}
if [ "${1:-}" = "--uninstall" ]; then
  rm -f "$target_dir/morvox.so"
  echo "Removed $target_dir/morvox.so"
  exit 0
fi

plugin=${1:-build/morvox.so}
if [ ! -f "$plugin" ]; then
  echo "install-user.sh: $plugin not found; build it first with ./build.sh" >&2
  exit 1
fi
mkdir -p "$target_dir"
# Copy under a temporary name and rename, so that a host scanning the folder
# at this moment never sees half a file.
cp "$plugin" "$target_dir/.morvox.so.new"
mv -f "$target_dir/.morvox.so.new" "$target_dir/morvox.so"
echo "Installed $target_dir/morvox.so; let your host rescan its plug-ins."
