#!/bin/sh
# make demo: the whole road on simulated players, in a Wine prefix made anew
# for this run (never the tests' prefix). It installs the demo scenario
# (players on the maker's driver and behind the device manager), installs
# MOSKA.pid from MOSKA-<version>.msi with Windows Installer, provisions the
# application credentials with the host's credentials command, lets the
# reference host scan and explain what it found and passed over, and takes
# everything down again, the MSI uninstalled with it.
# Usage: demo.sh BUILD-DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

export WINEPREFIX="$build/demo-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export MOSKA_SIM_DIR="$build/sim"

host="$build/bin/moska_host.exe"
msi=$(ls "$build"/MOSKA-*.msi)
msi_windows=$(printf 'Z:%s' "$msi" | tr / '\\')
installed="$WINEPREFIX/drive_c/Program Files/Common Files/Vantrel Tech/MOSKA"
# Where the scenario's [credential_files] section leaves the test credentials.
certificate='C:\windows\system32\moska_test_certificate.bin'
key='C:\windows\system32\moska_test_key.bin'

step() { printf '\n$ %s\n' "$*"; }
# A silent install or removal with its log beside the build; what it did,
# shown from the outside.
msiexec() {
  wine msiexec "$1" "$msi_windows" /qn /l*v "$(printf 'Z:%s' "$build/demo-$2.log" | tr / '\\')" && rc=0 || rc=$?
  echo "msiexec: exit status $rc (log: $build/demo-$2.log)"
  return $rc
}

# A prefix left by an earlier run goes first, its wineserver with it.
if [ -d "$WINEPREFIX" ]; then
  [ ! -f "$WINEPREFIX/system.reg" ] || "$root/cmake/wine-prefix.sh" down "$WINEPREFIX"
  rm -rf "$WINEPREFIX"
fi
echo "Creating a fresh Wine prefix for the demo ..."
"$root/cmake/wine-prefix.sh" up "$WINEPREFIX"

cleanup() {
  status=$?
  set +e
  step moska_host credentials remove
  wine "$host" credentials remove
  step msiexec /x "$(basename "$msi")" /qn
  msiexec /x uninstall
  [ -e "$installed" ] && echo "still there: $installed" || echo "gone: C:\Program Files\Common Files\Vantrel Tech\MOSKA"
  step moska_host list
  wine "$host" list
  step rig remove
  wine "$build/bin/rig.exe" remove
  "$root/cmake/wine-prefix.sh" down "$WINEPREFIX"
  rm -rf "$WINEPREFIX"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step rig install sim/scenarios/demo.txt
wine "$build/bin/rig.exe" install "Z:$here/scenarios/demo.txt"

step msiexec /i "$(basename "$msi")" /qn
msiexec /i install
echo "installed in C:\Program Files\Common Files\Vantrel Tech\MOSKA: $(cd "$installed" && echo *)"

step moska_host devices
wine "$host" devices

step moska_host list
wine "$host" list

step moska_host credentials provision "$certificate" "$key"
wine "$host" credentials provision "$certificate" "$key"

step moska_host scan
wine "$host" scan

step moska_host scan --json
wine "$host" scan --json

step moska_host explain
wine "$host" explain

step moska_host explain --json
wine "$host" explain --json

# The watch runs while a player of the driver route and a device of the
# device manager are pulled out and plugged back in, and then pulled and
# plugged back at once (a replug): the host is told of the players present,
# then of each change, a replug as a removal and an arrival. The pauses only
# let the demo's output come in a readable order.
step moska_host watch 8 "&" rig pull/plug, then replug, sim/scenarios/demo.txt player 4 and mtp 2
wine "$host" watch 8 &
watcher=$!
sleep 2
for what in "player 4" "mtp 2"; do
  wine "$build/bin/rig.exe" pull "Z:$here/scenarios/demo.txt" $what
  sleep 1
  wine "$build/bin/rig.exe" plug "Z:$here/scenarios/demo.txt" $what
  sleep 1
done
for what in "player 4" "mtp 2"; do
  wine "$build/bin/rig.exe" replug "Z:$here/scenarios/demo.txt" $what
  sleep 1
done
wait $watcher
