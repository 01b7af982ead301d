#!/usr/bin/env bash
# Morvox in the browser: builds the engine for WebAssembly with Debian's
# Emscripten (build-web/), packs the npm package morvox-web, installs the
# tarball into an empty folder and imports it there, then runs the browser
# checks (tests/web/browser_test.mjs) in Debian's Chromium, headless, with
# the installed package and the demo page on a loopback server. Every
# output is compared bit for bit with the main build's morvox.so, rendered
# in blocks of 128 by tests/web/reference_render; the names and delays the
# package shows with what morvox-facts prints.
set -euo pipefail
cd "$(dirname "$0")/../../.."
root=$PWD
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS
build=${MORVOX_WEB_REFERENCE_BUILD:-build-test}
web=${MORVOX_WEB_BUILD:-build-web}

tools/scripts/install-deps.sh emscripten chromium ffmpeg
command -v npm >/dev/null || tools/scripts/install-deps.sh npm
[ -x "$build/tests/web/reference_render" ] && [ -f "$build/morvox.so" ] && [ -x "$build/morvox-facts" ] ||
  { echo "web: FAILED: run after the main build" >&2; exit 1; }

# Debian's Emscripten runs its JavaScript steps with the system's Node,
# which finds Debian's JavaScript modules only with this path.
export NODE_PATH=/usr/share/nodejs
echo "web: emcmake cmake -S . -B $web (log in $logs/80-web-build.log)"
if ! { emcmake cmake -S . -B "$web" -DCMAKE_BUILD_TYPE=Release && cmake --build "$web" -j"$(nproc)"; } \
  >"$logs/80-web-build.log" 2>&1; then
  tail -n 40 "$logs/80-web-build.log"
  echo "web: FAILED: the WebAssembly build broke" >&2
  exit 1
fi
echo "web: WebAssembly build done at $((SECONDS - start)) s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
{
  set -e
  # The tarball, installed into an empty folder the way a user installs it.
  tarball=$(cd "$web/morvox-web" && npm pack --silent --pack-destination "$work")
  mkdir "$work/app"
  (cd "$work/app" && npm install --silent --no-audit --no-fund "$work/$tarball")
  (cd "$work/app" && node --input-type=module -e "
    const m = await import('morvox-web');
    if (typeof m.registerMorvox !== 'function' || typeof m.MorvoxNode !== 'function') process.exit(1);")
  echo "web: ok: $tarball installs into an empty folder with npm install and imports"

  # puppeteer-core at the version of tests/web/package-lock.json.
  mkdir "$work/harness"
  cp tests/web/package.json tests/web/package-lock.json "$work/harness/"
  (cd "$work/harness" && npm ci --silent --no-audit --no-fund --ignore-scripts)
  # Chromium's fake microphone plays a WAV file, at a rate of its own.
  ffmpeg -hide_banner -loglevel error -i examples/voice.wav -ar 48000 -c:a pcm_s16le "$work/microphone.wav"
  mkdir "$work/renders"
  "$build/morvox-facts" json >"$work/facts.json"
  timeout 300 node tests/web/browser_test.mjs --site "$web/site" --package "$work/app/node_modules/morvox-web" \
    --reference "$build/tests/web/reference_render" --module "$build/morvox.so" --facts "$work/facts.json" \
    --microphone "$work/microphone.wav" --work "$work/renders" --harness "$work/harness"
} 2>&1 | tee "$logs/80-web.log" || status=$?
[ "${PIPESTATUS[0]}" -eq 0 ] && [ "$status" -eq 0 ] || status=1
passed=$(grep -c '^web: ok:' "$logs/80-web.log" || true)
if [ "$status" -eq 0 ]; then
  echo "100% tests passed, 0 tests failed out of $passed" >"$logs/80-web.ctest"
else
  echo "0% tests passed, 1 tests failed out of $((passed + 1))" >"$logs/80-web.ctest"
fi
echo "web: $((SECONDS - start)) s"
exit "$status"
