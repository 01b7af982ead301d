#!/usr/bin/env bash
# Formats every C++ file of the tree with clang-format and the project's
# .clang-format; with --check, changes nothing and fails when a file is not
# formatted.
#   tools/scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null || tools/scripts/install-deps.sh clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
