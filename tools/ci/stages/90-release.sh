#!/usr/bin/env bash
# The release: runs tools/release/build.sh into build-release/dist-a/ and
# checks what people install.
#   - the Debian packages: lintian passes with no error and no warning left
#     unexplained; the arm64 package's morvox-render and plug-in, under
#     qemu, render the voice through every program like x86; dpkg -i puts
#     the amd64 package on this machine; then, with no LV2_PATH,
#     VST_PATH or CLAP_PATH, lv2ls lists Morvox, Qtractor's scanner lists
#     the CLAP and VST 2 modules in the system folders, the packaged
#     (hardened) VST 2, CLAP and VST 3 plug-ins render their comparison sessions
#     like the build tree's, /usr/bin/morvox-render renders the voice
#     through every program like the build tree's, man morvox-render shows
#     its page; dpkg -r and dpkg -P leave no file of the package behind;
#   - the x86-64 archive: its install.sh installs into a throw-away home
#     and --uninstall removes it all;
#   - the Windows installer, in a fresh wine prefix: /S puts every file
#     where README.md says (and /VST2DIR= the VST 2 plug-in where asked),
#     the installed morvox-render.exe renders the voice through every
#     program like Linux, and the silent uninstall leaves no file and no
#     registry key of Morvox;
#   - the release command refuses a folder holding the user's files;
#   - reproducibility: a second run, in another folder with the clock a day
#     and a half ahead (libfaketime), gives the same SHA256SUMS.
# Runs after the main build (build-test/), whose plug-ins and tools are the
# reference.
set -euo pipefail
cd "$(dirname "$0")/../../.."
root=$PWD
start=$SECONDS
ref=build-test

tools/scripts/install-deps.sh debhelper dpkg-dev lintian nsis zip g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 g++-aarch64-linux-gnu qemu-user wine64 faketime libfaketime qtractor lilv-utils man-db unzip
checks=0
pass() { checks=$((checks + 1)); echo "release: ok: $*"; }
die() { echo "release: FAILED: $*" >&2; exit 1; }

cmake -S . -B "$ref" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DMORVOX_WERROR=ON >/dev/null
cmake --build "$ref" -j"$(nproc)" --target morvox morvox-host morvox-render morvox_clap morvox-clap-session \
  morvox_vst3 morvox-vst3-session >/dev/null

work=$(mktemp -d)
installed=0
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && { "$wineserver" -k 2>/dev/null || true; }
  [ "$installed" -eq 1 ] && { dpkg -P morvox >/dev/null 2>&1 || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# The commit both release runs build.
commit=$(git rev-parse HEAD)
mkdir -p build-release
release_start=$SECONDS
tools/release/build.sh build-release/dist-a | sed 's/^/  /'
release_time=$((SECONDS - release_start))
dist=$root/build-release/dist-a
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$ref/CMakeCache.txt")
deb=$dist/morvox_$version-1_amd64.deb
[ -f "$deb" ] || die "no Debian package for version $version in $dist"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS does not match the artifacts"
pass "release built in $release_time s: $(cd "$dist" && ls | xargs)"

# The release command clears only an earlier release's folder: one holding
# a file of the user's is refused and left as it was.
mkdir -p "$work/user-folder"
echo "the user's" >"$work/user-folder/notes.txt"
if tools/release/build.sh "$work/user-folder" >"$work/refused.txt" 2>&1; then
  die "the release command wrote into a folder holding a file of the user's"
fi
grep -q "not a release's" "$work/refused.txt" && [ "$(ls -A "$work/user-folder")" = notes.txt ] &&
  [ "$(cat "$work/user-folder/notes.txt")" = "the user's" ] || die "refused folder: $(cat "$work/refused.txt")"
pass "the release command refuses a folder holding the user's files and leaves it as it was"

# --- The Debian package -----------------------------------------------------
for package in "$dist"/*.deb; do
  lintian --fail-on error,warning "$package" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt"; die "lintian $(basename "$package")"; }
  pass "lintian $(basename "$package"): no error, no warning ($(grep -c . "$work/lintian.txt" || true) notes)"
done

# The arm64 package's renderer and plug-in under qemu: the x86 output, bit
# for bit, for every program.
dpkg-deb -x "$dist/morvox_$version-1_arm64.deb" "$work/arm64"
"$ref/morvox-render" -j 2 --program all examples/voice.wav --format raw --out-dir "$work/render-ref" >/dev/null
qemu-aarch64 -L /usr/aarch64-linux-gnu "$work/arm64/usr/bin/morvox-render" -j 2 --program all examples/voice.wav \
  --format raw --out-dir "$work/render-arm64" >/dev/null || die "the arm64 morvox-render failed under qemu"
[ "$(ls "$work/render-ref" | wc -l)" -eq 8 ] && diff -r "$work/render-ref" "$work/render-arm64" ||
  die "the arm64 package renders the voice unlike x86"
pass "arm64 package under qemu: the voice through all 8 programs, bit-identical to x86"

# The x86-64 archive's install.sh, into a throw-away home: the plug-ins in
# the user's folders, the tools linked, still rendering through the
# archive's plug-in; --uninstall leaves nothing.
mkdir -p "$work/archive" "$work/home"
tar -xzf "$dist/morvox-$version-linux-x86_64.tar.gz" -C "$work/archive"
tree=$work/archive/morvox-$version-linux-x86_64
HOME=$work/home "$tree/install.sh" >/dev/null || die "the archive's install.sh failed"
installed_files=$(cd "$work/home" && find . -type f -o -type l | LC_ALL=C sort | xargs)
[ "$installed_files" = "./.clap/morvox.clap ./.local/bin/morvox-host ./.local/bin/morvox-mic ./.local/bin/morvox-render \
./.lv2/morvox.lv2/manifest.ttl ./.lv2/morvox.lv2/morvox.so ./.lv2/morvox.lv2/morvox.ttl ./.lv2/morvox.lv2/presets.ttl \
./.vst/morvox.so ./.vst3/morvox.vst3/Contents/x86_64-linux/morvox.so" ] ||
  die "the archive's install.sh installed: $installed_files"
(cd "$work" && "$work/home/.local/bin/morvox-render" --program 5 "$root/examples/voice.wav" archive-5.raw) &&
  cmp "$work/archive-5.raw" "$work/render-ref/voice-5-Vexor_DRC.raw" ||
  die "the archive's morvox-render, linked into ~/.local/bin, renders unlike the build tree's"
[ "$("$work/home/.local/bin/morvox-mic" --version)" = "morvox-mic $version" ] ||
  die "the archive's morvox-mic, linked into ~/.local/bin, does not find its files"
HOME=$work/home "$tree/install.sh" --uninstall >/dev/null || die "install.sh --uninstall failed"
[ -z "$(cd "$work/home" && find . -type f -o -type l)" ] || die "install.sh --uninstall left files"
pass "the archive's install.sh installs into the user's folders and --uninstall removes it all"

dpkg-query -W -f='${Status}' morvox 2>/dev/null | grep -q "ok installed" &&
  die "a morvox package is already installed on this machine; the stage installs and removes its own"
installed=1
dpkg -i "$deb" >/dev/null || die "dpkg -i $deb"
pass "dpkg -i $(basename "$deb")"
unset LV2_PATH VST_PATH CLAP_PATH

lv2ls | grep -qx "https://morvox.dev/lv2/morvox" || die "lv2ls does not list Morvox from /usr/lib/lv2"
pass "lv2ls lists Morvox"
scanner=$(dpkg -L qtractor | grep '/qtractor_plugin_scan$' | head -n 1)
listing=$(printf 'CLAP:/usr/lib/clap/morvox.clap\nVST:/usr/lib/vst/morvox.so\n' |
  QT_QPA_PLATFORM=offscreen timeout 60 "$scanner")
grep -q '^CLAP|Morvox|1:1|.*|/usr/lib/clap/morvox.clap|0|' <<<"$listing" &&
  grep -q '^VST|morvox|2:2|.*|/usr/lib/vst/morvox.so|0|' <<<"$listing" ||
  die "Qtractor's scanner lists: $listing"
pass "Qtractor's scanner lists the CLAP and VST 2 modules in the system folders"

"$ref/morvox-host" --render-script "$work/ref.raw" >"$work/ref.txt"
/usr/bin/morvox-host --render-script "$work/deb.raw" >"$work/deb.txt"
loaded=$(/usr/bin/morvox-host | sed -n 's/^plugin  *//p')
[ "$(realpath "$loaded")" = /usr/lib/vst/morvox.so ] || die "/usr/bin/morvox-host loads $loaded"
diff "$work/ref.txt" "$work/deb.txt" && cmp "$work/ref.raw" "$work/deb.raw" ||
  die "the packaged, hardened VST 2 module renders its session unlike the build tree's"
"$ref/morvox-clap-session" "$ref/clap/morvox.clap" "$work/clap-ref.raw" >"$work/clap-ref.txt"
"$ref/morvox-clap-session" /usr/lib/clap/morvox.clap "$work/clap-deb.raw" >"$work/clap-deb.txt"
diff "$work/clap-ref.txt" "$work/clap-deb.txt" && cmp "$work/clap-ref.raw" "$work/clap-deb.raw" ||
  die "the packaged, hardened CLAP module renders its session unlike the build tree's"
"$ref/morvox-vst3-session" "$ref/vst3/morvox.vst3" "$work/vst3-ref.raw" >"$work/vst3-ref.txt"
"$ref/morvox-vst3-session" /usr/lib/vst3/morvox.vst3 "$work/vst3-deb.raw" >"$work/vst3-deb.txt"
diff "$work/vst3-ref.txt" "$work/vst3-deb.txt" && cmp "$work/vst3-ref.raw" "$work/vst3-deb.raw" ||
  die "the packaged, hardened VST 3 bundle renders its session unlike the build tree's"
pass "packaged VST 2, CLAP and VST 3 plug-ins: sessions bit-identical to the build tree's"

(cd "$work" && /usr/bin/morvox-render -j 2 --program all "$root/examples/voice.wav" --format raw --out-dir render-deb \
  >/dev/null) || die "/usr/bin/morvox-render failed"
[ "$(ls "$work/render-ref" | wc -l)" -eq 8 ] && diff -r "$work/render-ref" "$work/render-deb" ||
  die "/usr/bin/morvox-render renders the voice unlike the build tree's"
pass "/usr/bin/morvox-render: the voice through all 8 programs, bit-identical to the build tree's"

man -P cat morvox-render 2>/dev/null | grep -q "render audio files through" || die "man morvox-render"
pass "man morvox-render"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/deb-files"
dpkg -r morvox >/dev/null || die "dpkg -r morvox"
dpkg -P morvox >/dev/null || die "dpkg -P morvox"
installed=0
# A file of the package left is a fault; so is a folder, unless other
# packages own it or put their files in it (/usr/lib/lv2, for one).
left=$(while read -r path; do
  if [ -d "$path" ] && ! [ -L "$path" ]; then
    [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1 && echo "$path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "$path"
  fi
done <"$work/deb-files" || true)
[ -z "$left" ] || die "left behind after dpkg -r and -P: $left"
dpkg-query -W morvox >/dev/null 2>&1 && die "dpkg still knows the package after dpkg -P"
pass "dpkg -r and dpkg -P leave none of its $(wc -l <"$work/deb-files") paths behind"

# --- The Windows installer under wine ---------------------------------------
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
winpath() { echo "Z:${1//\//\\}"; }
run_wine() { timeout 300 "$wine" "$@" 2>>"$work/wine.err" | tr -d '\r'; }
drive=$WINEPREFIX/drive_c
"$wine" wineboot -i >/dev/null 2>&1 || true
"$wineserver" -w
snapshot() { (cd "$drive" && find . -type f -o -type l | LC_ALL=C sort); }
snapshot >"$work/before"

setup=$(echo "$dist"/morvox-"$version"-windows-x64-setup.exe)
run_wine "$setup" /S || die "the silent install failed"
"$wineserver" -w
# Where README.md says, from what the zip holds: the tools and their copy of
# the VST 2 plug-in in the program's folder, the plug-ins in their folders.
unzip -Z1 "$dist/morvox-$version-windows-x64.zip" | sed 's|^[^/]*/||' | grep -v '/$' >"$work/zip-files"
{
  echo "./Program Files/Morvox/uninstall.exe"
  while read -r file; do
    case $file in
      *.exe) echo "./Program Files/Morvox/$file" ;;
      morvox.dll) echo "./Program Files/Morvox/$file"; echo "./Program Files/Common Files/VST2/$file" ;;
      morvox.clap) echo "./Program Files/Common Files/CLAP/$file" ;;
      morvox.vst3/*) echo "./Program Files/Common Files/VST3/$file" ;;
      CHANGELOG.md | copyright.txt) ;;
      *) die "the zip holds $file, which this stage does not know where to expect" ;;
    esac
  done <"$work/zip-files"
} | LC_ALL=C sort >"$work/expected"
snapshot | LC_ALL=C comm -13 "$work/before" - | grep -iv '^./windows/' >"$work/added" || true
diff "$work/expected" "$work/added" || die "the installer's files differ from README.md's (- expected, + installed)"
run_wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvox' >"$work/reg.txt" ||
  die "no uninstall entry in the registry"
grep -q 'UninstallString.*uninstall.exe' "$work/reg.txt" || die "uninstall entry: $(cat "$work/reg.txt")"
pass "silent install: $(wc -l <"$work/added") files where README.md says, uninstaller registered"

for program in 0 1 2 3 4 5 6 7; do
  "$ref/morvox-render" --program "$program" examples/voice.wav "$work/linux-$program.raw"
  run_wine "$drive/Program Files/Morvox/morvox-render.exe" --program "$program" "$(winpath "$root/examples/voice.wav")" \
    "$(winpath "$work/windows-$program.raw")" || { cat "$work/wine.err" >&2; die "installed morvox-render.exe failed"; }
  cmp "$work/linux-$program.raw" "$work/windows-$program.raw" ||
    die "the installed morvox-render.exe renders program $program unlike Linux"
done
pass "installed morvox-render.exe: the voice through all 8 programs, bit-identical to Linux"

# The uninstaller runs from a copy in the user's temporary folder, which
# Windows deletes at the next start: restart the prefix before looking.
run_wine "$drive/Program Files/Morvox/uninstall.exe" /S || die "the silent uninstall failed"
"$wineserver" -w
"$wine" wineboot -r >/dev/null 2>&1 || true
"$wineserver" -w
snapshot | LC_ALL=C comm -13 "$work/before" - | grep -iv '^./windows/' >"$work/left" || true
[ ! -s "$work/left" ] || die "left behind by the uninstaller: $(xargs <"$work/left")"
grep -il morvox "$WINEPREFIX"/*.reg && die "the registry still names Morvox (files above)"
pass "silent uninstall: no file and no registry key of Morvox left"

# A VST 2 folder of the administrator's choice.
run_wine "$setup" /S '/VST2DIR=C:\VstPlugins' || die "the silent install with /VST2DIR failed"
"$wineserver" -w
[ -f "$drive/VstPlugins/morvox.dll" ] && [ ! -e "$drive/Program Files/Common Files/VST2/morvox.dll" ] ||
  die "/VST2DIR=C:\\VstPlugins did not put morvox.dll there alone"
run_wine "$drive/Program Files/Morvox/uninstall.exe" /S
"$wineserver" -w
[ ! -e "$drive/VstPlugins" ] || die "the uninstaller left C:\\VstPlugins: $(ls -A "$drive/VstPlugins")"
pass "/VST2DIR= installs the VST 2 plug-in into the chosen folder, and the uninstaller removes it"
"$wineserver" -k 2>/dev/null || true
unset WINEPREFIX

# --- Reproducible: another folder, another clock ----------------------------
second_start=$SECONDS
mkdir -p "$work/elsewhere"
git clone -q --no-checkout "$root" "$work/elsewhere/morvox" &&
  git -C "$work/elsewhere/morvox" checkout -q --detach "$commit" ||
  die "cannot check the commit out a second time"
(cd "$work/elsewhere/morvox" && NO_FAKE_STAT=1 faketime -f "+36h" tools/release/build.sh "$root/build-release/dist-b" |
  sed 's/^/  /')
diff "$dist/SHA256SUMS" build-release/dist-b/SHA256SUMS ||
  die "the second build differs (dist-a and dist-b are kept in build-release/ to compare)"
pass "a second build in another folder, 36 h later by its clock, has the same SHA256SUMS ($((SECONDS - second_start)) s)"

echo "release: $checks checks passed in $((SECONDS - start)) s"
