#!/bin/sh
# cmake/wine-prefix.sh as the README has a user call it: with a prefix
# relative to the current folder. up makes the prefix and keeps its
# wineserver up; down stops that server; down on a folder that is no prefix
# says so and fails.
# Usage: wine_prefix_script_test.sh SCRIPT SCRATCH
set -eu
script=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
status=0
fail() { echo "FAIL: $*"; status=1; }

"$script" up relative/prefix || fail "up with a relative prefix exits with $?"
[ -f "$scratch/relative/prefix/system.reg" ] || fail "up makes no prefix at relative/prefix"
"$script" down relative/prefix || fail "down with a relative prefix exits with $?"
# A server that down left running would be stopped here, and say so by succeeding.
if WINEPREFIX="$scratch/relative/prefix" wineserver -k 2>/dev/null; then
  fail "down leaves the prefix's wineserver running"
fi

if err=$("$script" down relative/typo 2>&1); then
  fail "down on a folder that is no prefix succeeds"
fi
printf '%s\n' "$err" | grep -q "relative/typo is no Wine prefix" || fail "down on no prefix says: $err"

[ $status -ne 0 ] || { cd /; rm -rf "$scratch"; }
exit $status
