#!/bin/sh
# The package's two samples as an integrator meets them: unpacked from the
# archive, each built by the command its README gives and run under Wine
# over simulated players, the credentials provisioned by the package's own
# reference host. Neither sample changes a registration it did not make.
# The prefix is left as it was found: no scenario, no credentials, no
# component registration.
# Usage: samples_test.sh CMAKE ARCHIVE RIG SCENARIO SCRATCH
set -eu
cmake=$1 archive=$2 rig=$3 scenario=$4 scratch=$5
certificate='C:\windows\system32\moska_test_certificate.bin'
key='C:\windows\system32\moska_test_key.bin'

if wine reg query 'HKLM\SOFTWARE\Vantrel Tech' >/dev/null 2>&1; then
  echo "FAIL: the prefix already holds a Vantrel Tech key"
  exit 1
fi
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && "$cmake" -E tar xf "$archive")
package=$(ls -d "$scratch"/MOSKA-*)
host=$package/bin/moska_host.exe

cleanup() {
  wine "$host" credentials remove >/dev/null 2>&1 || true
  wine "$rig" remove >/dev/null 2>&1 || true
  # A sample that failed half-way may leave its registration behind.
  wine reg delete 'HKLM\SOFTWARE\Vantrel Tech' /f >/dev/null 2>&1 || true
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
built() { "$@" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; return 1; }; }

# The commands of the samples' READMEs, from their own folders.
(cd "$package/samples/mingw_host" && built sh -c \
  'cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=mingw-i686.cmake -DMOSKA_DIR=$PWD/../../lib/cmake/MOSKA && cmake --build build') ||
  fail "the mingw sample does not build from the package"
(cd "$package/samples/vendor_host" && built sh build.sh build) ||
  fail "the vendor-ABI sample does not build from the package"
[ $status -eq 0 ] || exit 1

wine "$rig" install "Z:$scenario" >/dev/null
wine "$host" credentials provision "$certificate" "$key" >/dev/null

registration() {
  wine reg query 'HKLM\SOFTWARE\Vantrel Tech\Component Installed' /s 2>/dev/null | tr -d '\r' || true
}

# Run each sample twice: on a machine where the plug-in is not registered
# (it registers for its demonstration and takes that away again), then where
# the package's host registered bin/MOSKA.pid, a file other than the copy
# beside the sample, with a property of its own: that registration must be
# left exactly as it was.
for live in no yes; do
  if [ $live = yes ]; then
    wine "$host" register "$package/bin/MOSKA.pid" >/dev/null
    wine reg add "HKLM\SOFTWARE\Vantrel Tech\Component Installed\{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}" \
      /v "Installed By" /t REG_SZ /d "the media software" /f >/dev/null
  fi
  before=$(registration)

  out=$(cd "$package/samples/mingw_host" && wine build/mingw_host.exe | tr -d '\r') ||
    fail "mingw_host exits with $?: $out"
  [ "$(printf '%s\n' "$out" | tail -n 1)" = "mingw_host: 0 failed checks" ] || fail "mingw_host printed: $out"
  # The scenario's two recognised players, each on a line of its own.
  [ "$(printf '%s\n' "$out" | grep -c ', serial ')" -eq 2 ] && printf '%s\n' "$out" | grep -qx '  2 player(s)' ||
    fail "mingw_host's players: $out"
  [ "$(registration)" = "$before" ] || fail "mingw_host (registered already: $live) changes the registration:
$(registration)"

  (cd "$package/samples/vendor_host" && wine build/vendor_host.exe >"$scratch/vendor_host.out") ||
    fail "vendor_host exits with $?: $(cat "$scratch/vendor_host.out")"
  # Its last line ends as every other line does.
  [ "$(tail -c 2 "$scratch/vendor_host.out" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    fail "vendor_host's last line ends in: $(tail -c 2 "$scratch/vendor_host.out" | od -An -c)"
  out=$(tr -d '\r' <"$scratch/vendor_host.out")
  [ "$(printf '%s\n' "$out" | tail -n 1)" = "0 failed checks" ] || fail "vendor_host printed: $out"
  # Both of its passes see the scenario's two recognised players.
  [ "$(printf '%s\n' "$out" | grep -c 'EnumerateProducts gives 0x00000000 after 2 records')" -eq 2 ] ||
    fail "vendor_host's passes: $out"
  [ "$(registration)" = "$before" ] || fail "vendor_host (registered already: $live) changes the registration:
$(registration)"
done
wine "$host" unregister "$package/bin/MOSKA.pid" >/dev/null

[ $status -ne 0 ] || rm -rf "$scratch"
exit $status
