#!/bin/sh
# The package's two samples as an integrator meets them: unpacked from the
# archive, each built by the command its README gives and run under Wine
# over simulated players, the credentials provisioned by the package's own
# reference host. The prefix is left as it was found: no scenario, no
# credentials, no component registration.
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

out=$(cd "$package/samples/mingw_host" && wine build/mingw_host.exe | tr -d '\r') ||
  fail "mingw_host exits with $?: $out"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "mingw_host: 0 failed checks" ] || fail "mingw_host printed: $out"

out=$(cd "$package/samples/vendor_host" && wine build/vendor_host.exe | tr -d '\r') ||
  fail "vendor_host exits with $?: $out"
[ "$(printf '%s\n' "$out" | tail -n 1)" = "0 failed checks" ] || fail "vendor_host printed: $out"
# Both of its passes see the scenario's two recognised players.
[ "$(printf '%s\n' "$out" | grep -c 'EnumerateProducts gives 0x00000000 after 2 records')" -eq 2 ] ||
  fail "vendor_host's passes: $out"

[ $status -ne 0 ] || rm -rf "$scratch"
exit $status
