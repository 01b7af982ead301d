#!/usr/bin/env bash
# Prints the figures that tests reported through tests/support/figures.h,
# added up per build: print-figures.sh BUILD-DIRECTORY-NAME...
set -euo pipefail
file=${MORVOX_TEST_LOGS:-build-logs}/figures.txt
for build in "$@"; do
  if [ ! -f "$file" ] || ! grep -q "^$build " "$file"; then
    echo "figures ($build): none reported"
    continue
  fi
  awk -v build="$build" '
    $1 == build { sum[$2] += $3 }
    END {
      printf "figures (%s):", build
      n = 0
      for (key in sum) keys[++n] = key
      # insertion sort: awk has no portable sort
      for (i = 2; i <= n; i++) { k = keys[i]; for (j = i - 1; j >= 1 && keys[j] > k; j--) keys[j + 1] = keys[j]; keys[j + 1] = k }
      for (i = 1; i <= n; i++) printf "%s %s %d", (i > 1 ? "," : ""), keys[i], sum[keys[i]]
      printf "\n"
    }' "$file"
done
