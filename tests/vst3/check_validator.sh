#!/usr/bin/env bash
# The format's own validator on morvox.vst3, in its default mode (47 tests
# of an audio effect) and its extensive one (-e, several hundred): every
# test must pass and none may be skipped because its setup or teardown
# failed (the validator counts those as neither passed nor failed and
# still exits 0). Exits 77 (skipped) where the validator is not installed
# beside the project (../shared/tools/vst3-validator) and for a
# sanitizer-instrumented module, which it cannot load.
#   check_validator.sh VALIDATOR BUNDLE [instrumented]
set -euo pipefail
validator=$1
bundle=$2
if [ "${3:-}" = instrumented ]; then
  echo "SKIPPED: the validator cannot load a module built with a sanitizer"
  exit 77
fi
if [ ! -x "$validator" ]; then
  echo "SKIPPED: no VST 3 validator at $validator"
  exit 77
fi

for mode in default -e; do
  args=()
  [ "$mode" = default ] || args=("$mode")
  status=0
  log=$(timeout 300 "$validator" "${args[@]}" "$bundle" 2>&1) || status=$?
  result=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' <<<"$log" | tail -n 1 || true)
  if [ "$status" -ne 0 ] || [ -z "$result" ] || ! grep -q ' 0 tests failed$' <<<"$result" ||
    grep -q 'Failed to \(setup\|teardown\)' <<<"$log"; then
    grep -E 'Failed|ERROR|Result' <<<"$log" || tail -n 40 <<<"$log"
    echo "FAILED: validator ($mode mode) exited $status: ${result:-no result line}"
    exit 1
  fi
  echo "validator ($mode mode): $result"
done
