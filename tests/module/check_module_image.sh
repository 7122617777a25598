#!/bin/sh
# The built module as the loader sees it: it imports only system DLLs (its C
# and C++ runtimes are linked in), keeps ASLR and NX, asks for Windows 7 (6.1,
# the oldest system whose imports it finds), and exports the COM entry points
# under their undecorated names.
# Usage: check_module_image.sh OBJDUMP MODULE
set -eu
objdump=$1
module=$2
headers=$("$objdump" -p "$module")
status=0

runtime=$(printf '%s\n' "$headers" | sed -n 's/^\s*DLL Name: //p' |
          grep -iE '^(libgcc|libstdc\+\+|libwinpthread|libatomic|libgomp|libssp)' || true)
if [ -n "$runtime" ]; then
  echo "imports a runtime DLL instead of linking it in: $runtime"
  status=1
fi

characteristics=$(printf '%s\n' "$headers" | sed -n 's/^DllCharacteristics\s*//p')
if [ $(( 0x$characteristics & 0x140 )) -ne $(( 0x140 )) ]; then
  echo "DllCharacteristics $characteristics lacks DYNAMIC_BASE or NX_COMPAT"
  status=1
fi

for pair in MajorOSystemVersion=6 MinorOSystemVersion=1 MajorSubsystemVersion=6 MinorSubsystemVersion=1; do
  field=${pair%=*}
  value=$(printf '%s\n' "$headers" | sed -n "s/^$field\s*//p")
  if [ "$value" != "${pair#*=}" ]; then
    echo "$field is ${value:-missing}, not ${pair#*=}"
    status=1
  fi
done

for name in DllGetClassObject DllCanUnloadNow; do
  if ! printf '%s\n' "$headers" | grep -qE "^\s*\[ *[0-9]+\] $name\$"; then
    echo "export $name missing or decorated"
    status=1
  fi
done
exit $status
