#!/bin/sh
# One lifecycle of MOSKA-<version>.msi under Wine's msiexec, in a Wine prefix
# made afresh for it, with the demo's players and the device manager
# credentials in place first. Every lifecycle ends with the product removed,
# and then both registry hives and the file tree of drive C must be as they
# were before the first install (the credentials of docs/credentials.md
# among what stays).
#   install    install; the plug-in's registration is what its own
#              DllRegisterServer writes; moska_host list and scan; uninstall
#   upgrade    a lower version, then this one: the file replaced, the
#              registration kept
#   repair     the registration naming the installed file in capitals, then
#              MOSKA.pid and its registration deleted, the same package
#              installed again each time: both back (Wine 8's msiexec has no /f for an
#              installed product: "Product code treatment not implemented")
#   downgrade  this version, then the lower one: refused with the package's
#              message, nothing changed
#   shared     this package and a second product with the same fragment:
#              removing either keeps the file and registration for the other
#   rollback   a package whose custom action fails after the files and the
#              registry are written: everything as before
#   foreign    another copy of MOSKA.pid registered by its own
#              DllRegisterServer (as media software that ships it does), with
#              a property below its component key: the install refused with a
#              message naming that file, and neither it nor the uninstall
#              changes anything
# Usage: lifecycle_test.sh LIFECYCLE SCRATCH MSI OLDER-MSI OLDER-PID SUITE-MSI FAILING-MSI
#        MOSKA.pid moska_host.exe rig.exe SCENARIO
set -eu
lifecycle=$1 scratch=$2 msi=$3 older_msi=$4 older_pid=$5 suite_msi=$6 failing_msi=$7
pid=$8 build_host=$9
shift 9
rig=$1 scenario=$2
. "$(dirname "$0")/msi_prefix.sh"

clsid='{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}'
installed_pid="$moska_dir/MOSKA.pid"
host="$moska_dir/moska_host.exe"
certificate='C:\windows\system32\moska_test_certificate.bin'
key='C:\windows\system32\moska_test_key.bin'

prefix_up
trap prefix_down EXIT
wine "$rig" install "Z:$scenario" >/dev/null
wine "$build_host" credentials provision "$certificate" "$key" >/dev/null

# The registration DllRegisterServer writes for the installed file, made by
# the file itself in this prefix and taken away again.
expected_registration() {
  wine "$build_host" register "$installed_pid" >/dev/null
  registration "$1"
  wine "$build_host" unregister "$installed_pid" >/dev/null
}

# installs NAME MSI: msiexec /i, which must succeed; the time it took.
installs() {
  start=$(date +%s.%N)
  msiexec /i "$2" "$scratch/$1.log" || { fail "msiexec /i $(basename "$2") ($1) exits with $?"; return 1; }
  echo "$1: msiexec /i $(basename "$2"): $(echo "$(date +%s.%N) - $start" | bc) s"
}
uninstalls() {
  start=$(date +%s.%N)
  msiexec /x "$2" "$scratch/$1.log" || { fail "msiexec /x $(basename "$2") ($1) exits with $?"; return 1; }
  echo "$1: msiexec /x $(basename "$2"): $(echo "$(date +%s.%N) - $start" | bc) s"
}
registered_file() {
  wine reg query "HKLM\\SOFTWARE\\Vantrel Tech\\Component Installed\\$clsid" /v File 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *File *REG_SZ *//p'
}
shared_count() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' /v "$moska_dir_windows\\MOSKA.pid" 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_DWORD *//p'
}

# The other copy and its registration are part of the machine as it was.
media_pid_windows='C:\Media\MOSKA.pid'
if [ "$lifecycle" = foreign ]; then
  mkdir -p "$WINEPREFIX/drive_c/Media"
  cp "$pid" "$WINEPREFIX/drive_c/Media/MOSKA.pid"
  wine "$build_host" register "$media_pid_windows" >/dev/null
  wine reg add "HKLM\\SOFTWARE\\Vantrel Tech\\Component Installed\\$clsid" /v ScanMode /t REG_SZ /d quick /f >/dev/null 2>&1
  [ "$(registered_file)" = "$media_pid_windows" ] || fail "the other copy is not registered: '$(registered_file)'"
fi

dump before
case $lifecycle in
install)
  installs install "$msi" || exit 1
  cmp -s "$installed_pid" "$pid" || fail "the installed MOSKA.pid is not the build's"
  [ "$(registered_file)" = "$moska_dir_windows\\MOSKA.pid" ] || fail "the registration names '$(registered_file)'"
  [ "$(shared_count)" = 0x1 ] || fail "the shared-file count is '$(shared_count)', not 1"
  out=$(wine "$host" list 2>&1 | tr -d '\r') || fail "moska_host list: $out"
  printf '%s\n' "$out" | grep -qF "$clsid  MOSKA Product Identification Plugin  $moska_dir_windows\\MOSKA.pid  1.0.0.0" ||
    fail "moska_host list shows: $out"
  out=$(wine "$host" scan 2>&1 | tr -d '\r') || fail "moska_host scan: $out"
  [ "$(printf '%s\n' "$out" | tail -n 1)" = "6 players found" ] || fail "moska_host scan shows: $out"
  # No more and no less than the file's own DllRegisterServer.
  registration installed
  wine "$build_host" unregister "$installed_pid" >/dev/null
  registration unregistered
  [ ! -s "$scratch/unregistered.txt" ] || fail "DllUnregisterServer leaves: $(cat "$scratch/unregistered.txt")"
  expected_registration by_file
  cmp -s "$scratch/installed.txt" "$scratch/by_file.txt" ||
    fail "the installer's registration differs from DllRegisterServer's: $(diff "$scratch/installed.txt" "$scratch/by_file.txt")"
  # The installer's own again, for the uninstall to remove.
  wine "$build_host" register "$installed_pid" >/dev/null
  uninstalls uninstall "$msi"
  ;;
upgrade)
  installs older "$older_msi" || exit 1
  cmp -s "$installed_pid" "$older_pid" || fail "the lower version's file is not installed"
  registration older
  installs upgrade "$msi" || exit 1
  cmp -s "$installed_pid" "$pid" || fail "the upgrade leaves the lower version's file"
  registration upgraded
  cmp -s "$scratch/older.txt" "$scratch/upgraded.txt" || fail "the upgrade changes the registration"
  [ -s "$scratch/upgraded.txt" ] || fail "no registration after the upgrade"
  [ "$(shared_count)" = 0x1 ] || fail "the shared-file count after the upgrade is '$(shared_count)', not 1"
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    grep -q 'DisplayVersion *REG_SZ *0\.9\.0' && fail "the lower version is still installed"
  uninstalls uninstall "$msi"
  ;;
repair)
  installs install "$msi" || exit 1
  registration installed
  # Its own path in other letter cases is its own registration, not another file's.
  upper=$(printf '%s' "$moska_dir_windows\\MOSKA.PID" | tr '[:lower:]' '[:upper:]')
  wine reg add "HKLM\\SOFTWARE\\Vantrel Tech\\Component Installed\\$clsid" /v File /t REG_SZ /d "$upper" /f >/dev/null 2>&1
  installs same-file "$msi" || exit 1
  [ "$(registered_file)" = "$moska_dir_windows\\MOSKA.pid" ] || fail "installing again leaves the registration naming '$(registered_file)'"
  rm "$installed_pid"
  wine reg delete 'HKLM\SOFTWARE\Vantrel Tech\Component Installed' /f >/dev/null 2>&1
  installs again "$msi" || exit 1
  cmp -s "$installed_pid" "$pid" || fail "installing the same version again does not restore MOSKA.pid"
  registration repaired
  cmp -s "$scratch/installed.txt" "$scratch/repaired.txt" || fail "the registration is not restored: $(cat "$scratch/repaired.txt")"
  [ "$(shared_count)" = 0x1 ] || fail "the shared-file count after the repair is '$(shared_count)', not 1"
  uninstalls uninstall "$msi"
  ;;
downgrade)
  installs install "$msi" || exit 1
  dump installed
  msiexec /i "$older_msi" "$scratch/downgrade.log" && fail "the lower version installs over this one" ||
    echo "downgrade: msiexec /i $(basename "$older_msi") exits with $?"
  grep -q 'MOSKA_DOWNGRADE_REFUSED = A newer version of the MOSKA Product Identification Plugin is already installed' \
    "$scratch/downgrade.log" ||
    fail "the refusal does not say why: $(grep -i 'error\|newer' "$scratch/downgrade.log" | head -n 5)"
  dump refused
  same installed refused
  uninstalls uninstall "$msi"
  ;;
shared)
  installs moska "$msi" || exit 1
  installs suite "$suite_msi" || exit 1
  [ ! -e "$WINEPREFIX/drive_c/Program Files/Example Media Suite/suite.txt" ] && fail "the second product is not installed"
  registration both
  echo "shared: the shared-file count with both products is $(shared_count)"
  uninstalls moska-removed "$msi"
  cmp -s "$installed_pid" "$pid" || fail "removing one product takes the file the other holds"
  registration suite-alone
  cmp -s "$scratch/both.txt" "$scratch/suite-alone.txt" || fail "removing one product changes the other's registration: $(cat "$scratch/suite-alone.txt")"
  # And the other way round.
  installs moska-again "$msi" || exit 1
  uninstalls suite-removed "$suite_msi"
  cmp -s "$installed_pid" "$pid" || fail "removing the second product takes the file MOSKA holds"
  registration moska-alone
  cmp -s "$scratch/both.txt" "$scratch/moska-alone.txt" || fail "removing the second product changes the registration"
  uninstalls uninstall "$msi"
  ;;
rollback)
  msiexec /i "$failing_msi" "$scratch/failing.log" && fail "the failing package installs"
  grep -q 'FailAfterWriting' "$scratch/failing.log" || fail "the custom action did not run"
  ;;
foreign)
  msiexec /i "$msi" "$scratch/foreign.log" && fail "the package installs over another file's registration" ||
    echo "foreign: msiexec /i $(basename "$msi") exits with $?"
  grep -qF "MOSKA_FOREIGN_REGISTRATION_REFUSED = MOSKA.pid is already registered from another file, $media_pid_windows, which this package did not install." \
    "$scratch/foreign.log" || fail "the refusal does not name the registered file"
  [ "$(registered_file)" = "$media_pid_windows" ] || fail "after msiexec /i the registration names '$(registered_file)'"
  dump refused
  same before refused
  msiexec /x "$msi" "$scratch/foreign-uninstall.log" || echo "foreign: msiexec /x $(basename "$msi") exits with $?"
  [ "$(registered_file)" = "$media_pid_windows" ] || fail "after msiexec /x the registration names '$(registered_file)'"
  ;;
*)
  echo "unknown lifecycle $lifecycle"
  exit 2
  ;;
esac
dump after
same before after
[ $status -ne 0 ] || { prefix_down; trap - EXIT; rm -rf "$scratch"; }
exit $status
