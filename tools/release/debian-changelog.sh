#!/usr/bin/env bash
# Writes the Debian changelog (debian/changelog's format) made from
# CHANGELOG.md: one entry per "## VERSION (YYYY-MM-DD)" section, newest
# first, its bullets as the entry's items, dated midnight UTC of the
# section's day. The Debian revision is -1 for every version.
#
#   debian-changelog.sh CHANGELOG.md "NAME <ADDRESS>" [DISTRIBUTION]
set -euo pipefail
changelog=$1
maintainer=$2
distribution=${3:-unstable}

fail() { echo "debian-changelog.sh: $*" >&2; exit 1; }
[ -f "$changelog" ] || fail "$changelog not found"

# One line per item: "V version date" for a section, "I text" for a bullet
# with its continuation lines joined.
items=$(awk '
  /^## / {
    if (item != "") { print "I " item; item = "" }
    if (match($0, /^## [0-9][0-9A-Za-z.+~]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/) == 0) {
      print "E " $0; exit
    }
    split($0, part, /[ ()]+/); print "V " part[2] " " part[3]; next
  }
  /^- / { if (item != "") print "I " item; item = substr($0, 3); next }
  /^  [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  /^$/ { if (item != "") { print "I " item; item = "" } }
  END { if (item != "") print "I " item }
' "$changelog")
grep -q '^E ' <<<"$items" && fail "a section heading is not \"## VERSION (YYYY-MM-DD)\": $(sed -n 's/^E //p' <<<"$items")"
grep -q '^V ' <<<"$items" || fail "$changelog has no version section"

first=1
version= date=
close_entry() {
  [ -n "$version" ] || return 0
  echo
  echo " -- $maintainer  $(LC_ALL=C date -u -R -d "$date")"
}
while read -r kind rest; do
  case $kind in
    V)
      close_entry
      [ $first -eq 1 ] || echo
      first=0
      read -r version date <<<"$rest"
      LC_ALL=C date -u -d "$date" >/dev/null 2>&1 || fail "version $version: bad date $date"
      echo "morvox ($version-1) $distribution; urgency=medium"
      echo
      ;;
    I)
      # Debian's items: "  * " and continuation lines indented by four.
      fold -s -w 74 <<<"$rest" | sed 's/ *$//' | sed '1s/^/  * /; 2,$s/^/    /'
      ;;
  esac
done <<<"$items"
close_entry
