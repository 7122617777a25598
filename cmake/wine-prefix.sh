#!/bin/sh
# Makes sure the build tree's Wine prefix exists and keeps its wineserver up,
# so test programs start fast and kernel-mode doubles stay loaded between them.
# Usage: wine-prefix.sh up|down PREFIX
# PREFIX may be relative to the current folder (Wine itself takes only an
# absolute one). down stops the prefix's wineserver and everything it runs;
# a folder that is no Wine prefix is an error.
set -eu
usage() { echo "usage: wine-prefix.sh up|down PREFIX" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
case "$2" in
/*) prefix=$2 ;;
'') usage ;;
*) prefix=$PWD/$2 ;;
esac
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
case "$action" in
up)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # Detached from our output: a pipe reader (make | tail, ctest) would wait for it.
  # Exits non-zero when a server is already up, which is what we want.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # The first program of a server session starts Wine's services, which keep
  # the standard handles they inherit; start them here, detached, so that no
  # test program's output pipe is held open after it exits.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ;;
down)
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-prefix.sh: $WINEPREFIX is no Wine prefix: nothing stopped" >&2
    exit 1
  fi
  # wineserver -k fails only when no server runs for the prefix, which is the
  # state asked for.
  wineserver -k 2>/dev/null || true
  ;;
*)
  usage
  ;;
esac
