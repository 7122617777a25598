#!/bin/sh
# make demo: sets up the demo scenario in the build tree's prefix, runs the
# host program against it and takes the scenario down again.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
export MOSKA_SIM_DIR="${MOSKA_SIM_DIR:-$build/sim}"

wine "$build/bin/rig.exe" install "Z:$here/scenarios/demo.txt"
trap 'wine "$build/bin/rig.exe" remove' EXIT
wine "$build/bin/moska_host.exe"
