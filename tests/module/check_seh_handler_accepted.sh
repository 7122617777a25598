#!/bin/sh
# The system runs a structured-exception handler of an x86 image only if the
# image lets it: not when the image is marked NO_SEH, and, when its load
# configuration has a SafeSEH table, only a handler that table lists. The
# unwind guard's handler (platform/unwind_guard.h) is registered at run time
# and must pass that check, or no host exception is dispatched through a pass.
# Usage: check_seh_handler_accepted.sh MODULE PDB SYMBOL
# SYMBOL is the handler's public name in the PDB.
set -eu
module=$1
pdb=$2
symbol=$3

headers=$(llvm-readobj --file-headers "$module")
# The optional header's DLL characteristics: the second "Characteristics".
characteristics=$(printf '%s\n' "$headers" | sed -n 's/^ *Characteristics \[ (\(0x[0-9A-Fa-f]*\))$/\1/p' | tail -n 1)
if [ $(( characteristics & 0x400 )) -ne 0 ]; then
  echo "$module is marked NO_SEH ($characteristics): the system runs none of its handlers"
  exit 1
fi

table=$(llvm-readobj --coff-load-config "$module" | sed -n '/^SEHTable \[/,/^\]/p' | grep -E '^ *0x' | tr -d ' ' || true)
if [ -z "$table" ]; then
  echo "no SafeSEH table: the system accepts every handler of $module"
  exit 0
fi

# The handler's address: section and offset from the PDB, section address and
# image base from the image.
where=$(llvm-pdbutil dump -publics "$pdb" | grep -A1 -F "\`$symbol\`" | sed -n 's/.*addr = \([0-9]*\):\([0-9]*\).*/\1 \2/p' | head -n 1)
if [ -z "$where" ]; then
  echo "$symbol is not a public of $pdb"
  exit 1
fi
section=${where% *}
offset=${where#* }
base=$(printf '%s\n' "$headers" | sed -n 's/^ *ImageBase: \(0x[0-9A-Fa-f]*\)$/\1/p')
start=$(llvm-readobj --sections "$module" |
        awk -v n="$section" '$1 == "Number:" { current = $2 } $1 == "VirtualAddress:" && current == n { print $2 }')
address=$(printf '0x%X' $(( base + start + offset )))
for entry in $table; do
  if [ $(( entry )) -eq $(( address )) ]; then
    echo "the SafeSEH table of $module lists $symbol ($address)"
    exit 0
  fi
done
echo "the SafeSEH table of $module does not list $symbol ($address): the system would refuse it"
exit 1
