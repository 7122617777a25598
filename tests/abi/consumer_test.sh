#!/bin/sh
# An integrator's own CMake project (samples/mingw_host) against the SDK archive, as
# they get it: unpacked into a scratch folder, found with find_package(MOSKA),
# built with mingw and run under Wine.
# Usage: consumer_test.sh CMAKE ARCHIVE TOOLCHAIN-FILE CONSUMER-SOURCE SCRATCH
set -eu
cmake=$1
archive=$2
toolchain=$3
source=$4
scratch=$5

rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
(cd "$scratch/unpacked" && "$cmake" -E tar xf "$archive")
package=$(ls -d "$scratch"/unpacked/MOSKA-*)

"$cmake" -S "$source" -B "$scratch/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$package" -DCMAKE_BUILD_TYPE=Release >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
"$cmake" --build "$scratch/build" >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
status=0
wine "$scratch/build/mingw_host.exe" || status=$?
rm -rf "$scratch"
exit $status
