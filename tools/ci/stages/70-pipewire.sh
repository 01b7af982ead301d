#!/usr/bin/env bash
# The Morvox microphone in a real PipeWire: starts pipewire and wireplumber
# headless inside their own D-Bus session, with XDG_RUNTIME_DIR,
# XDG_CONFIG_HOME and HOME in a temporary folder (the machine's own PipeWire
# and its configuration are never touched) and LV2_PATH on the main build's
# bundle. A virtual capture device is the default source. Then:
#   - morvox-mic.sh refuses bad input and changes nothing;
#   - morvox-mic.sh install puts the drop-in in place and has PipeWire load
#     it; status reports it;
#   - the bundled voice, at 48 kHz, is played into the virtual device with
#     pw-play and pw-link, "Morvox microphone" is recorded with pw-record,
#     and the recording must be the plug-in's own render of the same input
#     in blocks of PipeWire's quantum, bit for bit (tests/pipewire);
#   - after a restart, a second recording with a program change made by
#     morvox-mic.sh program while the voice plays must be the old program's
#     render up to a block and the new one's from it, bit for bit;
#   - uninstall takes the microphone away and leaves other drop-ins alone.
# The script restarts PipeWire through systemctl --user; here a stand-in
# for it restarts the stage's own pipewire and wireplumber. Every process
# the stage starts is ended by its process id.
set -euo pipefail
cd "$(dirname "$0")/../../.."
root=$PWD
logs=${MORVOX_TEST_LOGS:-$PWD/build-logs}
mkdir -p "$logs"
start=$SECONDS
build=${MORVOX_PIPEWIRE_BUILD:-build-test}

tools/scripts/install-deps.sh pipewire pipewire-bin wireplumber dbus ffmpeg
[ -x "$build/tests/pipewire/compare_recording" ] && [ -f "$build/lv2/morvox.lv2/manifest.ttl" ] ||
  { echo "pipewire: FAILED: run after the main build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config/pipewire/pipewire.conf.d" "$work/home" "$work/bin" "$work/state"
chmod 700 "$work/run"

# The virtual capture device, made the default source by wireplumber.
cat >"$work/config/pipewire/pipewire.conf.d/10-test-capture.conf" <<'CONF'
context.objects = [
    {   factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "test-capture"
            node.description = "Test capture device"
            media.class      = "Audio/Source/Virtual"
            audio.position   = [ MONO ]
        }
    }
]
CONF

# The voice at PipeWire's rate, as 32-bit float: pw-play hands it on as it is.
ffmpeg -hide_banner -loglevel error -i examples/voice.wav -ar 48000 -c:a pcm_f32le "$work/voice48.wav"

# The stand-in for systemctl --user: the stage's pipewire and wireplumber.
cat >"$work/bin/systemctl" <<'STUB'
#!/usr/bin/env bash
[ "$1" = --user ] && shift
action=$1; shift
[ "${1:-}" = --quiet ] && shift
case $action in
  is-active)
    case $1 in
      pipewire.service | wireplumber.service) kill -0 "$(cat "$MORVOX_PW_STATE/${1%.service}.pid")" 2>/dev/null ;;
      *) exit 3 ;;
    esac ;;
  restart) "$MORVOX_PW_STATE/restart" ;;
  *) exit 1 ;;
esac
STUB
cat >"$work/state/restart" <<'RESTART'
#!/usr/bin/env bash
# Stops the stage's pipewire and wireplumber, if running, and starts them.
for name in wireplumber pipewire; do
  pid=$(cat "$MORVOX_PW_STATE/$name.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
done
pipewire >>"$MORVOX_PW_STATE/pipewire.log" 2>&1 &
echo $! >"$MORVOX_PW_STATE/pipewire.pid"
for _ in $(seq 50); do pw-cli info 0 >/dev/null 2>&1 && break; sleep 0.1; done
wireplumber >>"$MORVOX_PW_STATE/wireplumber.log" 2>&1 &
echo $! >"$MORVOX_PW_STATE/wireplumber.pid"
# The test device as the user's chosen default source, once wireplumber
# has come up (it takes a few seconds).
for _ in $(seq 200); do
  if pw-metadata 0 2>/dev/null | grep -q "key:'default.audio.source'"; then
    pw-metadata 0 default.configured.audio.source '{ "name": "test-capture" }' Spa:String:JSON >/dev/null
    break
  fi
  sleep 0.1
done
for _ in $(seq 100); do
  pw-metadata 0 2>/dev/null | grep -q "key:'default.audio.source' value:'{\"name\":\"test-capture\"}'" && exit 0
  sleep 0.1
done
echo "restart: wireplumber did not make the test device the default source" >&2
exit 1
RESTART
chmod +x "$work/bin/systemctl" "$work/state/restart"

cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
# The programs' names, from the product's description.
source "$ROOT/tools/scripts/product.sh"
checks=0
pass() { checks=$((checks + 1)); echo "pipewire: ok: $*"; }
die() {
  echo "pipewire: FAILED: $*" >&2
  tail -n 20 "$MORVOX_PW_STATE/pipewire.log" "$MORVOX_PW_STATE/wireplumber.log" >&2 || true
  exit 1
}
mic() { "$ROOT/tools/scripts/morvox-mic.sh" "$@"; }
dropin=$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/morvox-mic.conf
stop_all() {
  for pid in ${player:-} ${recorder:-} $(cat "$MORVOX_PW_STATE"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

# Bad input: one line, a non-zero status, nothing written.
expect_refusal() {  # WHAT EXPECTED-TEXT COMMAND...
  local what=$1 text=$2 out status=0
  shift 2
  out=$("$@" 2>&1) || status=$?
  [ "$status" -ne 0 ] || die "$what: exit status 0"
  [ "$(wc -l <<<"$out")" -eq 1 ] || die "$what: more than one line: $out"
  grep -q "$text" <<<"$out" || die "$what: $out"
  [ ! -e "$dropin" ] || die "$what: wrote $dropin"
  pass "$what is refused: $out"
}
expect_refusal "PipeWire not running" "PipeWire is not running" mic install 5
"$MORVOX_PW_STATE/restart" || die "PipeWire did not start"
expect_refusal "an unknown program name" "unknown program 'Morvox'" mic install Morvox
expect_refusal "an index out of range" "unknown program '8'" mic install 8
expect_refusal "a bundle that is not installed" "LV2 bundle is not installed" env LV2_PATH="$MORVOX_PW_STATE" "$ROOT/tools/scripts/morvox-mic.sh" install 1
expect_refusal "a program switch with no microphone" "not running" mic program 3

# Install, with the program given by name in lower case (a voice with the
# compressor); PipeWire restarts and loads it.
first=${morvox_programs[5]}
second=${morvox_programs[2]}  # a voice without the compressor
out=$(mic install "${first,,}") || die "install: $out"
grep -q '"program" = 5' "$dropin" && grep -q "Morvox microphone ($first)" "$dropin" || die "drop-in: $(cat "$dropin")"
pass "install: $out"
status=$(mic status) || die "status: $status"
grep -q "^program: *5 $first" <<<"$status" && grep -q '^latency: .*Morvox 541 samples' <<<"$status" || die "status: $status"
pass "status: $(tr '\n' ';' <<<"$status")"

# One quantum for the whole session, so that the plug-in's blocks are known.
pw-metadata -n settings 0 clock.force-quantum "$BLOCK" >/dev/null

# Records the microphone while the voice plays into the virtual device;
# with a program, switches to it with the script while the voice plays.
record() {  # OUTPUT [PROGRAM]
  pw-record --target morvox_microphone --format f32 --rate 48000 --channels 1 "$1" &
  recorder=$!
  sleep 1
  pw-play -P '{ node.autoconnect = false node.name = "morvox-test-player" }' "$VOICE" &
  player=$!
  local port=""
  for _ in $(seq 50); do
    port=$(pw-link -o | grep '^morvox-test-player:' | head -n 1 || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || die "pw-play's port did not appear"
  pw-link "$port" test-capture:input_MONO || die "pw-link $port test-capture:input_MONO"
  if [ $# -gt 1 ]; then
    sleep 1.5
    mic program "$2" >/dev/null || die "program $2 while the voice plays"
  fi
  wait "$player" || die "pw-play failed"
  player=
  sleep 1
  kill -INT "$recorder"
  wait "$recorder" || true
  recorder=
}

record "$MORVOX_PW_STATE/first.wav"
result=$("$COMPARE" "$VOICE" "$MORVOX_PW_STATE/first.wav" "$BLOCK" 5) || die "first recording: $result"
pass "recording: $result"

# A fresh chain for the second recording, then a switch to the second program.
"$MORVOX_PW_STATE/restart" || die "PipeWire did not restart"
pw-metadata -n settings 0 clock.force-quantum "$BLOCK" >/dev/null
record "$MORVOX_PW_STATE/second.wav" "$second"
result=$("$COMPARE" "$VOICE" "$MORVOX_PW_STATE/second.wav" "$BLOCK" 5 2) || die "second recording: $result"
pass "program switched while the voice played: $result"
grep -q '"program" = 2' "$dropin" || die "the drop-in does not keep the new program"
status=$(mic status) || die "status: $status"
grep -q "^program: *2 $second" <<<"$status" && grep -q 'Morvox 475 samples' <<<"$status" || die "status: $status"
pass "status after the switch: program 2 $second, 475 samples"

# Uninstall: the drop-in and the microphone go, the test device stays.
out=$(mic uninstall) || die "uninstall: $out"
[ ! -e "$dropin" ] || die "uninstall left $dropin"
[ -f "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/10-test-capture.conf" ] || die "uninstall removed another drop-in"
status_code=0
mic status >/dev/null 2>&1 || status_code=$?
[ "$status_code" -ne 0 ] || die "status still finds the microphone"
pass "uninstall: $out"
echo "pipewire: $checks checks passed"
SESSION

export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work/home
export LV2_PATH=$root/$build/lv2 MORVOX_PW_STATE=$work/state PATH=$work/bin:$PATH
export ROOT=$root COMPARE=$root/$build/tests/pipewire/compare_recording VOICE=$work/voice48.wav BLOCK=1024
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
status=0
timeout 300 dbus-run-session -- bash "$work/session.sh" 2>&1 | grep -v 'Failed to set fd limit' | tee "$logs/70-pipewire.log" || status=$?
[ "${PIPESTATUS[0]}" -eq 0 ] && [ "$status" -eq 0 ] || status=1
# Whatever the session left running (it ends its processes itself).
for pid in $(cat "$work/state"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
passed=$(grep -c '^pipewire: ok:' "$logs/70-pipewire.log" || true)
if [ "$status" -eq 0 ]; then
  echo "100% tests passed, 0 tests failed out of $passed" >"$logs/70-pipewire.ctest"
else
  echo "0% tests passed, 1 tests failed out of $((passed + 1))" >"$logs/70-pipewire.ctest"
fi
echo "pipewire: $((SECONDS - start)) s"
exit "$status"
