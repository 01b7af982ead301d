#!/usr/bin/env bash
# Installs a build into a temporary prefix and a temporary home and checks
# that the files land where README.md says: the plug-in in <prefix>/lib/vst,
# the tools in <prefix>/bin and nothing else; the installed tools find the
# installed plug-in by themselves; the per-user script puts it in ~/.vst and
# takes it away again.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
layout=$(cd "$work/prefix" && find . -type f | LC_ALL=C sort | xargs)
[ "$layout" = "./bin/morvox-host ./bin/morvox-render ./lib/vst/morvox.so" ] || fail "installed files: $layout"
[ -x "$work/prefix/bin/morvox-host" ] && [ -x "$work/prefix/bin/morvox-render" ] || fail "tools not executable"

# Run from elsewhere, with the build tree out of reach: the tools must pick
# the plug-in installed beside them, and stripping must have kept its entries.
cd "$work"
descriptor=$("$work/prefix/bin/morvox-host")
grep -q "^plugin  *$work/prefix/.*lib/vst/morvox.so$" <<<"$descriptor" || fail "morvox-host used: $descriptor"
grep -qx "program 7     Tikku_DRC" <<<"$descriptor" || fail "installed plug-in: $descriptor"
[ "$("$work/prefix/bin/morvox-render" --list-programs | wc -l)" -eq 8 ] || fail "morvox-render --list-programs"

mkdir "$work/home"
HOME="$work/home" "$source/tools/scripts/install-user.sh" "$build/morvox.so" >/dev/null
cmp "$build/morvox.so" "$work/home/.vst/morvox.so" || fail "install-user.sh did not copy the plug-in to ~/.vst"
[ "$(ls -A "$work/home/.vst")" = "morvox.so" ] || fail "~/.vst holds: $(ls -A "$work/home/.vst")"
HOME="$work/home" "$source/tools/scripts/install-user.sh" --uninstall >/dev/null
[ ! -e "$work/home/.vst/morvox.so" ] || fail "install-user.sh --uninstall left the plug-in"
echo "install layout as documented"
