#!/bin/sh
# Makes sure the build tree's Wine prefix exists and keeps its wineserver up,
# so test programs start fast and kernel-mode doubles stay loaded between them.
# Usage: wine-prefix.sh up|down PREFIX
set -eu
action=$1
export WINEPREFIX=$2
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
  wineserver -k 2>/dev/null || true
  ;;
esac
