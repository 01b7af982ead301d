#!/usr/bin/env bash
# Installs a build into a temporary prefix and a temporary home and checks
# that the files land where README.md says: the VST 2 module in
# <prefix>/lib/vst, the LV2 bundle in <prefix>/lib/lv2, the CLAP module in
# <prefix>/lib/clap, the VST 3 bundle in <prefix>/lib/vst3, the tools in
# <prefix>/bin with their man pages and nothing else; every tool answers
# --version with the project's; the
# installed tools find the installed plug-in by themselves, lilv finds the
# installed bundle, the stripped CLAP module still exports its entry; the
# per-user script puts the plug-ins in ~/.vst, ~/.lv2, ~/.clap and ~/.vst3
# and takes them away again, leaving another plug-in's VST 3 bundle alone.
#   check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" --strip >/dev/null
layout=$(cd "$work/prefix" && find . -type f | LC_ALL=C sort | xargs)
expected="./bin/morvox-host ./bin/morvox-mic ./bin/morvox-render ./lib/clap/morvox.clap"
[ -d "$build/lv2/morvox.lv2" ] &&
  expected+=" ./lib/lv2/morvox.lv2/manifest.ttl ./lib/lv2/morvox.lv2/morvox.so ./lib/lv2/morvox.lv2/morvox.ttl ./lib/lv2/morvox.lv2/presets.ttl"
expected+=" ./lib/vst/morvox.so ./lib/vst3/morvox.vst3/Contents/x86_64-linux/morvox.so"
expected+=" ./share/man/man1/morvox-host.1 ./share/man/man1/morvox-mic.1 ./share/man/man1/morvox-render.1"
expected+=" ./share/morvox/pipewire/morvox-mic.conf ./share/morvox/product.sh"
[ "$layout" = "$expected" ] || fail "installed files: $layout"
[ -x "$work/prefix/bin/morvox-host" ] && [ -x "$work/prefix/bin/morvox-render" ] || fail "tools not executable"

# Run from elsewhere, with the build tree out of reach: the tools must pick
# the plug-in installed beside them, and stripping must have kept its entries.
cd "$work"
descriptor=$("$work/prefix/bin/morvox-host")
grep -q "^plugin  *$work/prefix/.*lib/vst/morvox.so$" <<<"$descriptor" || fail "morvox-host used: $descriptor"
grep -qx "program 7     Tikku_DRC" <<<"$descriptor" || fail "installed plug-in: $descriptor"
[ "$("$work/prefix/bin/morvox-render" --list-programs | wc -l)" -eq 8 ] || fail "morvox-render --list-programs"
# The installed microphone script finds its drop-in beside it, and refuses
# a bad program before it looks for PipeWire.
refusal=$("$work/prefix/bin/morvox-mic" install 9 2>&1 || true)
grep -q "unknown program '9'" <<<"$refusal" || fail "morvox-mic install 9: $refusal"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
for tool in morvox-host morvox-render morvox-mic; do
  answer=$("$work/prefix/bin/$tool" --version)
  [ "$answer" = "$tool $version" ] || fail "$tool --version: $answer (project version $version)"
  warnings=$(MANWIDTH=80 man --warnings -l "$work/prefix/share/man/man1/$tool.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page of $tool: $warnings"
done

if [ -d "$build/lv2/morvox.lv2" ]; then
  LV2_PATH="$work/prefix/lib/lv2" lv2info https://morvox.dev/lv2/morvox | grep -q "Binary: .*$work/prefix/lib/lv2/morvox.lv2/morvox.so" ||
    fail "lv2info does not find the installed bundle"
fi
nm -D --defined-only "$work/prefix/lib/clap/morvox.clap" | grep -q ' clap_entry$' ||
  fail "the installed CLAP module lost clap_entry"
nm -D --defined-only "$work/prefix/lib/vst3/morvox.vst3/Contents/x86_64-linux/morvox.so" | grep -q ' GetPluginFactory$' ||
  fail "the installed VST 3 binary lost GetPluginFactory"

mkdir "$work/home"
HOME="$work/home" "$source/tools/scripts/install-user.sh" "$build" >/dev/null
cmp "$build/morvox.so" "$work/home/.vst/morvox.so" || fail "install-user.sh did not copy the plug-in to ~/.vst"
[ "$(ls -A "$work/home/.vst")" = "morvox.so" ] || fail "~/.vst holds: $(ls -A "$work/home/.vst")"
if [ -d "$build/lv2/morvox.lv2" ]; then
  diff -r "$build/lv2/morvox.lv2" "$work/home/.lv2/morvox.lv2" || fail "install-user.sh did not copy the bundle to ~/.lv2"
  [ "$(ls -A "$work/home/.lv2")" = "morvox.lv2" ] || fail "~/.lv2 holds: $(ls -A "$work/home/.lv2")"
fi
cmp "$build/clap/morvox.clap" "$work/home/.clap/morvox.clap" || fail "install-user.sh did not copy the CLAP module to ~/.clap"
[ "$(ls -A "$work/home/.clap")" = "morvox.clap" ] || fail "~/.clap holds: $(ls -A "$work/home/.clap")"
diff -r "$build/vst3/morvox.vst3" "$work/home/.vst3/morvox.vst3" || fail "install-user.sh did not copy the bundle to ~/.vst3"
[ "$(ls -A "$work/home/.vst3")" = "morvox.vst3" ] || fail "~/.vst3 holds: $(ls -A "$work/home/.vst3")"
mkdir -p "$work/home/.lv2/other.lv2"
HOME="$work/home" "$source/tools/scripts/install-user.sh" --uninstall >/dev/null
[ ! -e "$work/home/.vst/morvox.so" ] || fail "install-user.sh --uninstall left the plug-in"
[ ! -e "$work/home/.lv2/morvox.lv2" ] || fail "install-user.sh --uninstall left the bundle"
[ -d "$work/home/.lv2/other.lv2" ] || fail "install-user.sh --uninstall removed another bundle"
[ ! -e "$work/home/.clap/morvox.clap" ] || fail "install-user.sh --uninstall left the CLAP module"
echo "another plug-in under the same file name" >"$work/home/.clap/morvox.clap"
HOME="$work/home" "$source/tools/scripts/install-user.sh" --uninstall >/dev/null
[ -f "$work/home/.clap/morvox.clap" ] || fail "install-user.sh --uninstall removed a CLAP module not its own"
[ ! -e "$work/home/.vst3/morvox.vst3" ] || fail "install-user.sh --uninstall left the VST 3 bundle"
# Another plug-in's bundle under the same name: neither replaced nor removed.
other=$work/home/.vst3/morvox.vst3/Contents/x86_64-linux
mkdir -p "$other"
cp "$build/clap/morvox.clap" "$other/morvox.so"
HOME="$work/home" "$source/tools/scripts/install-user.sh" "$build" >/dev/null 2>&1
cmp -s "$build/clap/morvox.clap" "$other/morvox.so" || fail "install-user.sh replaced a VST 3 bundle not its own"
HOME="$work/home" "$source/tools/scripts/install-user.sh" --uninstall >/dev/null
[ -f "$other/morvox.so" ] || fail "install-user.sh --uninstall removed a VST 3 bundle not its own"
echo "install layout as documented"
