#!/usr/bin/env bash
# The Windows build: cross-compiles morvox.dll, morvox-host.exe and
# morvox-render.exe, the CLAP module clap/morvox.clap with its test
# renderer morvox-clap-session.exe, and the VST 3 bundle vst3/morvox.vst3
# with morvox-vst3-session.exe, with MinGW-w64 into build-win/, checks
# what the three modules export and what all of them import, then runs them
# under wine and checks that the modules, loaded through
# LoadLibrary/GetProcAddress, render their fixed comparison sessions (and
# the DLL the bundled voice sample) bit for bit like the Linux build in
# build-test/. Skips itself (exit 0) when the cross compiler or wine cannot
# be installed.
set -euo pipefail
cd "$(dirname "$0")/../../.."
start=$SECONDS
jobs=$(nproc)

# One apt run for everything; without wine the build and its checks still run.
have_wine=1
if ! tools/scripts/install-deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64; then
  have_wine=0
  if ! tools/scripts/install-deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64; then
    echo "windows: SKIPPED: the MinGW-w64 cross compiler cannot be installed here"
    exit 0
  fi
fi

checks=0
pass() { checks=$((checks + 1)); echo "windows: ok: $*"; }
die() { echo "windows: FAILED: $*" >&2; exit 1; }

echo "windows: cross-building in build-win/"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DMORVOX_BENCH=OFF -DMORVOX_WERROR=ON >/dev/null
cmake --build build-win -j"$jobs" --target morvox morvox-host morvox-render morvox_clap morvox-clap-session \
  morvox_vst3 morvox-vst3-session
vst3_binary=build-win/vst3/morvox.vst3/Contents/x86_64-win/morvox.vst3

# The export tables name exactly the entry points, by their plain names.
objdump=x86_64-w64-mingw32-objdump
exports=$($objdump -p build-win/morvox.dll |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | LC_ALL=C sort | xargs)
[ "$exports" = "VSTPluginMain main" ] || die "morvox.dll exports: $exports"
pass "morvox.dll exports exactly: $exports"
exports=$($objdump -p build-win/clap/morvox.clap |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | xargs)
[ "$exports" = "clap_entry" ] || die "morvox.clap exports: $exports"
pass "morvox.clap exports exactly: $exports"
exports=$($objdump -p "$vst3_binary" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' | LC_ALL=C sort | xargs)
[ "$exports" = "ExitDll GetPluginFactory InitDll" ] || die "morvox.vst3 exports: $exports"
pass "morvox.vst3 (in the bundle's x86_64-win) exports exactly: $exports"

# Only DLLs that come with Windows: the C++ runtime, libgcc and winpthread
# are linked in, so nothing has to be copied next to the files.
for file in build-win/morvox.dll build-win/morvox-host.exe build-win/morvox-render.exe build-win/clap/morvox.clap \
  build-win/morvox-clap-session.exe "$vst3_binary" build-win/morvox-vst3-session.exe; do
  imports=$($objdump -p "$file" | sed -n 's/^\s*DLL Name: //p' | sort -f | xargs)
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | shell32.dll | ws2_32.dll) ;;
      *) die "$file imports $dll, which is not part of Windows" ;;
    esac
  done
  pass "$(basename "$file") imports only $imports"
done

if [ "$have_wine" -eq 0 ]; then
  echo "windows: wine cannot be installed here: build checked, run under wine SKIPPED ($((SECONDS - start)) s)"
  exit 0
fi
# Debian's wine64 package installs its programs under /usr/lib/wine; the
# wine package adds the launchers in /usr/bin.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
[ -x "$wine" ] || die "wine64 is installed but no wine program was found"

# The Linux reference, built as the main job builds it.
if [ ! -f build-test/CMakeCache.txt ]; then
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DMORVOX_WERROR=ON >/dev/null
fi
cmake --build build-test -j"$jobs" --target morvox morvox-host morvox-render morvox_clap morvox-clap-session \
  morvox_vst3 morvox-vst3-session >/dev/null

# A fresh, throw-away wine prefix; console programs need no display.
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
run_wine() { timeout 300 "$wine" "$@" 2>"$work/wine.err" | tr -d '\r'; }
winpath() { echo "Z:${1//\//\\}"; }

echo "windows: starting wine ($("$wine" --version 2>/dev/null || echo unknown version))"
if ! run_wine build-win/morvox-host.exe >"$work/descriptor.txt"; then
  cat "$work/wine.err" >&2
  die "morvox-host.exe did not load morvox.dll under wine"
fi
source tools/scripts/product.sh
grep -q '^magic .*(VstP)' "$work/descriptor.txt" && grep -q "^program 7 *${morvox_programs[7]}\$" "$work/descriptor.txt" ||
  { cat "$work/descriptor.txt"; die "unexpected descriptor under wine"; }
pass "morvox.dll loads under wine through LoadLibrary/GetProcAddress"

build-test/morvox-host --render-script "$work/linux.raw" >"$work/linux.txt"
for entry in main VSTPluginMain; do
  run_wine build-win/morvox-host.exe --entry "$entry" --render-script "$(winpath "$work/windows-$entry.raw")" \
    >"$work/windows-$entry.txt" || { cat "$work/wine.err" >&2; die "the session failed under wine (entry $entry)"; }
  if ! diff "$work/linux.txt" "$work/windows-$entry.txt" || ! cmp "$work/linux.raw" "$work/windows-$entry.raw"; then
    die "the Windows build (entry $entry) renders the session differently from the Linux build"
  fi
  pass "session through entry $entry: bit-identical to Linux, $(tail -n 1 "$work/linux.txt" | tr -s ' ')"
done
echo "windows: session sha256 $(sha256sum <"$work/linux.raw" | cut -d' ' -f1)"

for program in 0 5 7; do
  build-test/morvox-render --program "$program" --block 300 examples/voice.wav "$work/linux-$program.raw"
  run_wine build-win/morvox-render.exe --program "$program" --block 300 "$(winpath "$PWD/examples/voice.wav")" \
    "$(winpath "$work/windows-$program.raw")" || { cat "$work/wine.err" >&2; die "morvox-render.exe failed"; }
  cmp "$work/linux-$program.raw" "$work/windows-$program.raw" ||
    die "morvox-render.exe renders program $program differently from Linux"
done
pass "morvox-render.exe renders examples/voice.wav bit-identically to Linux (programs 0, 5, 7)"

# The CLAP module through the test host's fixed session: every program,
# changes inside blocks, flushes, resets, restarts, blocks of 0 to 8192.
build-test/morvox-clap-session build-test/clap/morvox.clap "$work/clap-linux.raw" >"$work/clap-linux.txt"
run_wine build-win/morvox-clap-session.exe "$(winpath "$PWD/build-win/clap/morvox.clap")" \
  "$(winpath "$work/clap-windows.raw")" >"$work/clap-windows.txt" ||
  { cat "$work/wine.err" >&2; die "morvox.clap did not render its session under wine"; }
if ! diff "$work/clap-linux.txt" "$work/clap-windows.txt" || ! cmp "$work/clap-linux.raw" "$work/clap-windows.raw"; then
  die "the Windows morvox.clap renders its session differently from the Linux build"
fi
pass "morvox.clap session: bit-identical to Linux, $(sed -n 's/^session *//p' "$work/clap-linux.txt")"

# The VST 3 bundle through its test host's fixed session: every program,
# changes inside blocks and through the controller, flushes, restarts,
# bypass, blocks of 0 to 8192.
build-test/morvox-vst3-session build-test/vst3/morvox.vst3 "$work/vst3-linux.raw" >"$work/vst3-linux.txt"
run_wine build-win/morvox-vst3-session.exe "$(winpath "$PWD/build-win/vst3/morvox.vst3")" \
  "$(winpath "$work/vst3-windows.raw")" >"$work/vst3-windows.txt" ||
  { cat "$work/wine.err" >&2; die "morvox.vst3 did not render its session under wine"; }
if ! diff "$work/vst3-linux.txt" "$work/vst3-windows.txt" || ! cmp "$work/vst3-linux.raw" "$work/vst3-windows.raw"; then
  die "the Windows morvox.vst3 renders its session differently from the Linux build"
fi
pass "morvox.vst3 session: bit-identical to Linux, $(sed -n 's/^session *//p' "$work/vst3-linux.txt")"

echo "windows: $checks checks passed in $((SECONDS - start)) s"
