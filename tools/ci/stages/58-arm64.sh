#!/usr/bin/env bash
# 64-bit ARM: cross-builds the plug-ins (VST 2, VST 3, LV2, CLAP), the
# tools and the bit-exact tests for aarch64 in build-arm64/
# (cmake/aarch64-linux-gnu.cmake, Debian's cross toolchain; the tools with
# the built-in WAV reader and writer), checks what the modules export, runs
# the tests under qemu-aarch64 (the engine's, the libraries' against their
# models, the plug-in against its stream model, the float-mode guard), then
# renders with the arm64 build under qemu and compares bit for bit with the
# x86 build in build-test/: examples/voice.wav through every program, the
# fixed session of morvox-host --render-script, and the CLAP and VST 3
# modules' fixed sessions. ARM runs the scalar kernels; the output must be
# the x86 build's. Skips itself when the cross toolchain or qemu-user cannot
# be installed.
set -euo pipefail
cd "$(dirname "$0")/../../.."
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS
jobs=$(nproc)

if ! tools/scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user; then
  echo "arm64: SKIPPED: the aarch64 cross toolchain or qemu-user cannot be installed here"
  exit 0
fi
checks=0
pass() { checks=$((checks + 1)); echo "arm64: ok: $*"; }
die() { echo "arm64: FAILED: $*" >&2; exit 1; }

# The x86 reference, built as the main job builds it.
if [ ! -f build-test/CMakeCache.txt ]; then
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DMORVOX_WERROR=ON >/dev/null
fi
cmake --build build-test -j"$jobs" --target morvox morvox-host morvox-render morvox_clap morvox-clap-session \
  morvox_vst3 morvox-vst3-session >/dev/null

tests=(test_engine test_fixedpoint test_compressor test_resample test_voice test_integration test_validator)
source tools/ci/stage-lib.sh
stage_build arm64 "$logs/58-arm64.build" build-arm64 \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release -DMORVOX_AUDIO_IO=wav \
  -DBUILD_TESTING=ON -DMORVOX_WERROR=ON -- \
  --target morvox morvox_lv2 morvox_clap morvox_vst3 morvox-render morvox-host morvox-clap-session \
  morvox-vst3-session "${tests[@]}"
built=$SECONDS
echo "arm64: built in $((built - start)) s"

# Every binary is aarch64; each module exports its entry points and nothing
# else.
vst3_binary=build-arm64/vst3/morvox.vst3/Contents/aarch64-linux/morvox.so
for file in build-arm64/morvox.so build-arm64/lv2/morvox.lv2/morvox.so build-arm64/clap/morvox.clap "$vst3_binary" \
  build-arm64/morvox-render build-arm64/morvox-host; do
  aarch64-linux-gnu-readelf -h "$file" | grep -q 'Machine:.*AArch64' || die "$file is not an aarch64 binary"
done
exports() { aarch64-linux-gnu-nm -D --defined-only "$1" | awk '{print $3}' | LC_ALL=C sort | xargs; }
[ "$(exports build-arm64/morvox.so)" = "VSTPluginMain main" ] || die "morvox.so exports: $(exports build-arm64/morvox.so)"
[ "$(exports build-arm64/lv2/morvox.lv2/morvox.so)" = "lv2_descriptor" ] || die "the LV2 module exports too much"
[ "$(exports build-arm64/clap/morvox.clap)" = "clap_entry" ] || die "morvox.clap exports too much"
[ "$(exports "$vst3_binary")" = "GetPluginFactory ModuleEntry ModuleExit" ] || die "the VST 3 module exports: $(exports "$vst3_binary")"
pass "the modules are aarch64 and export only their entry points"

# The tests, each through the toolchain's emulator: every test of the cross
# build's areas but three that take minutes emulated (a naive DFT of the
# voices' response, two long bad-input sessions), the validator's walk over
# every rate and block size, and the source format check, all of which the
# main build runs. The float-mode tests set and check FPCR and FPSR.
ctest --test-dir build-arm64 --output-on-failure -j"$jobs" --timeout 900 \
  -E '^(HostRates/|sources_are_formatted$|Pipeline\.VoicesShapeWhiteNoise|BadInput\.(AfterSilence|WithoutSilence))' |
  tee "$logs/58-arm64.ctest"
echo "arm64: tests ran in $((SECONDS - built)) s"

qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build-test/morvox-host --render-script "$work/x86.raw" >"$work/x86.txt"
"${qemu[@]}" build-arm64/morvox-host --render-script "$work/arm64.raw" >"$work/arm64.txt"
if ! diff "$work/x86.txt" "$work/arm64.txt" || ! cmp "$work/x86.raw" "$work/arm64.raw"; then
  die "morvox.so on arm64 renders the fixed session differently from x86"
fi
pass "morvox-host --render-script: bit-identical to x86, $(tail -n 1 "$work/x86.txt" | tr -s ' ')"

for program in 0 1 2 3 4 5 6 7; do
  build-test/morvox-render --program "$program" examples/voice.wav "$work/x86-$program.raw"
  "${qemu[@]}" build-arm64/morvox-render --program "$program" examples/voice.wav "$work/arm64-$program.raw"
  cmp "$work/x86-$program.raw" "$work/arm64-$program.raw" ||
    die "morvox-render on arm64 renders program $program differently from x86"
done
pass "morvox-render renders examples/voice.wav through every program bit-identically to x86"

build-test/morvox-clap-session build-test/clap/morvox.clap "$work/clap-x86.raw" >"$work/clap-x86.txt"
"${qemu[@]}" build-arm64/morvox-clap-session build-arm64/clap/morvox.clap "$work/clap-arm64.raw" >"$work/clap-arm64.txt"
if ! diff "$work/clap-x86.txt" "$work/clap-arm64.txt" || ! cmp "$work/clap-x86.raw" "$work/clap-arm64.raw"; then
  die "morvox.clap on arm64 renders its session differently from x86"
fi
pass "morvox.clap session: bit-identical to x86, $(sed -n 's/^session *//p' "$work/clap-x86.txt")"

build-test/morvox-vst3-session build-test/vst3/morvox.vst3 "$work/vst3-x86.raw" >"$work/vst3-x86.txt"
"${qemu[@]}" build-arm64/morvox-vst3-session build-arm64/vst3/morvox.vst3 "$work/vst3-arm64.raw" >"$work/vst3-arm64.txt"
if ! diff "$work/vst3-x86.txt" "$work/vst3-arm64.txt" || ! cmp "$work/vst3-x86.raw" "$work/vst3-arm64.raw"; then
  die "morvox.vst3 on arm64 renders its session differently from x86"
fi
pass "morvox.vst3 session: bit-identical to x86, $(sed -n 's/^session *//p' "$work/vst3-x86.txt")"

echo "arm64: $checks checks passed in $((SECONDS - start)) s"
