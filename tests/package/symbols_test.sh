#!/bin/sh
# The program databases of the package, used as a support engineer uses them:
# from the unpacked archive alone, with symbols/ as the symbol path. Each
# binary's debug directory names its PDB and carries its signature; an
# exported and an internal function, and the address of a crash inside
# MOSKA.pid, resolve to their names and source lines, through LLVM's
# symbolizer and through Wine's dbghelp as a Windows debugger would, by the
# file's path in the source tree.
# Usage: symbols_test.sh CMAKE ARCHIVE CRASH-PROGRAM DBGHELP-PROGRAM LLVM-READOBJ LLVM-PDBUTIL
#        LLVM-SYMBOLIZER SCRATCH
set -eu
cmake=$1 archive=$2 crash=$3 dbghelp=$4 readobj=$5 pdbutil=$6 symbolizer=$7 scratch=$8

rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && "$cmake" -E tar xf "$archive")
package=$(ls -d "$scratch"/MOSKA-*)
status=0
fail() { echo "FAIL: $*"; status=1; }

# The debug directory's GUID as the PDB prints it: {d1-d2-d3-d4-d5}, the
# first three fields little-endian.
image_guid() {
  "$readobj" --coff-debug-directory "$1" | sed -n 's/.*PDBGUID: (\(.*\)).*/\1/p' |
    awk '{ printf "{%s%s%s%s-%s%s-%s%s-%s%s-%s%s%s%s%s%s}\n", $4,$3,$2,$1, $6,$5, $8,$7, $9,$10, $11,$12,$13,$14,$15,$16 }'
}
field() { sed -n "s/^ *$1: *//p" | head -n 1; }

# In symbols/, where the relative name the debug directory holds is found.
symbolize() { (cd "$package/symbols" && "$symbolizer" --obj="$1" --relative-address "$2"); }

# The RVA of a public symbol of a PDB: its section's address plus its offset.
public_rva() {
  where=$("$pdbutil" dump -publics "$2" | grep -A1 "\`$3\`" | sed -n 's/.*addr = \([0-9]*\):\([0-9]*\).*/\1 \2/p' | head -n 1)
  [ -n "$where" ] || return 1
  set -- "$1" $where
  base=$("$readobj" --sections "$1" | awk -v n="$2" '/Number:/ { s = $2 } /VirtualAddress:/ && s == n { print $2; exit }')
  printf '0x%x\n' $((base + $3))
}

for binary in MOSKA.pid moska_host.exe; do
  image=$package/bin/$binary
  pdb=$package/symbols/${binary%.*}.pdb
  [ -f "$pdb" ] || { fail "symbols/${binary%.*}.pdb is not in the package"; continue; }
  named=$("$readobj" --coff-debug-directory "$image" | field PDBFileName)
  [ "$named" = "${binary%.*}.pdb" ] || fail "$binary's debug directory names '$named', not ${binary%.*}.pdb"
  want=$("$pdbutil" dump -summary "$pdb" | field GUID)
  have=$(image_guid "$image")
  [ "$have" = "$want" ] || fail "$binary carries signature $have, its PDB $want"
  have=$("$readobj" --coff-debug-directory "$image" | field PDBAge)
  want=$("$pdbutil" dump -summary "$pdb" | field Age)
  [ "$have" = "$want" ] || fail "$binary carries age $have, its PDB $want"
done

# The file tables name source files by their paths in the source tree, never
# the build machine's folders; only Debian's headers (and the runtime's
# objects) under /usr are named from the root. Not checked, because the
# build keeps them: each object's LF_BUILDINFO command line with absolute
# paths, and the module list's build-folder mingw-runtime/libstdc++.a.
for pair in 'MOSKA.pdb module\class_table.cpp' 'moska_host.pdb tools\moska_host.cpp'; do
  pdb=${pair%% *} source=${pair#* }
  files=$("$pdbutil" dump -files "$package/symbols/$pdb" | sed -n 's/^ *- (MD5: [0-9A-F]*) //p')
  absolute=$(printf '%s\n' "$files" | grep -v '^/usr/' | grep -E '^(/|[A-Za-z]:)' | head -n 3)
  [ -z "$absolute" ] || fail "$pdb names source files by absolute paths: $absolute"
  printf '%s\n' "$files" | grep -qxF "$source" || fail "$pdb does not name $source"
done

# An exported function, at the address the export table gives.
export_rva=$("$readobj" --coff-exports "$package/bin/MOSKA.pid" | grep -A2 'Name: VLEnumComponents$' | field RVA)
rva=$export_rva
out=$(symbolize ../bin/MOSKA.pid "$rva")
printf '%s\n' "$out" | grep -qx 'VLEnumComponents' &&
  printf '%s\n' "$out" | grep -qxE 'component_registry[\\/]component_discovery\.cpp:[0-9]+:[0-9]+' ||
  fail "export VLEnumComponents at $rva resolves to: $out"

# Internal functions, at the addresses their PDBs give.
rva=$(public_rva "$package/bin/MOSKA.pid" "$package/symbols/MOSKA.pdb" '__ZN5moska2vl12ComponentKeyB5cxx11EPKc') ||
  fail "MOSKA.pdb has no public moska::vl::ComponentKey"
internal_rva=$rva
out=$(symbolize ../bin/MOSKA.pid "$rva")
printf '%s\n' "$out" | grep -q 'ComponentKey' &&
  printf '%s\n' "$out" | grep -qxE 'component_registry[\\/]component_keys\.cpp:[0-9]+:[0-9]+' ||
  fail "moska::vl::ComponentKey at $rva resolves to: $out"
rva=$(public_rva "$package/bin/moska_host.exe" "$package/symbols/moska_host.pdb" '_main') ||
  fail "moska_host.pdb has no public main"
out=$(symbolize ../bin/moska_host.exe "$rva")
printf '%s\n' "$out" | grep -qx 'main' && printf '%s\n' "$out" | grep -qxE 'tools[\\/]moska_host\.cpp:[0-9]+:[0-9]+' ||
  fail "moska_host's main at $rva resolves to: $out"

# A crash: pdc_list_length handed an unmapped list faults inside MOSKA.pid.
rva=$(wine "$crash" "Z:$package/bin/MOSKA.pid" | tr -d '\r')
out=$(symbolize ../bin/MOSKA.pid "$rva")
printf '%s\n' "$out" | grep -q 'pdc_list_length' &&
  printf '%s\n' "$out" | grep -qxE 'device_access[\\/]entry_list\.cpp:[0-9]+:[0-9]+' ||
  fail "the crash at $rva resolves to: $out"
crash_rva=$rva

# dbghelp with symbols/ as its symbol path names all three (a relative source
# path it takes from the folder it runs in); without it, the internal
# function stays unknown: what answers is the PDB.
out=$(wine "$dbghelp" "Z:$package/bin/MOSKA.pid" "Z:$package/symbols" "$export_rva" "$internal_rva" "$crash_rva" |
  tr -d '\r' | tr '\\' /)
line() { printf '%s\n' "$out" | sed -n "$1p" | grep -qE "$2"; }
line 1 '^VLEnumComponents (.*/)?component_registry/component_discovery\.cpp:[0-9]+$' &&
  line 2 '^moska::vl::ComponentKey (.*/)?component_registry/component_keys\.cpp:[0-9]+$' &&
  line 3 '^pdc_list_length (.*/)?device_access/entry_list\.cpp:[0-9]+$' ||
  fail "dbghelp resolves: $out"
mkdir -p "$scratch/no-symbols"
out=$(wine "$dbghelp" "Z:$package/bin/MOSKA.pid" "Z:$scratch/no-symbols" "$internal_rva" | tr -d '\r')
[ "$out" = "? ?" ] || fail "without the PDB, dbghelp still resolves the internal function: $out"

[ $status -ne 0 ] || rm -rf "$scratch"
exit $status
