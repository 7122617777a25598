#!/bin/sh
# MOSKA-<version>.msi as built, read back from its tables: a 32-bit package
# installed per machine, of the project's version, under the fixed upgrade
# code; both binaries versioned; MOSKA.pid's component counted as a shared
# file and 32-bit; the
# registration exactly DllRegisterServer's values and the two key trees
# removed on uninstall; a major upgrade that refuses a downgrade; the
# registered file looked up first, and a registration of another file
# refusing the install in either sequence.
# Usage: tables_test.sh MSI VERSION
set -eu
msi=$1 version=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
tab=$(printf '\t')
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4 | LC_ALL=C sort; }

msiinfo suminfo "$msi" | grep -qx 'Template: Intel;1033' || fail "not a 32-bit package: $(msiinfo suminfo "$msi" | grep Template)"
# Word count 2: long names, compressed, and elevated (no per-user install).
msiinfo suminfo "$msi" | grep -qx 'Source: 2 (2)' || fail "word count: $(msiinfo suminfo "$msi" | grep Source)"
for property in "ALLUSERS${tab}1" "ProductVersion$tab$version" "UpgradeCode$tab{5B2D7C41-8E3A-4F60-B9D2-7A1C3E4F5061}"; do
  table Property | grep -qxF "$property" || fail "no property $property"
done

# Attributes: 8 is SharedDllRefCount, 256 would be a 64-bit component.
attributes=$(table Component | awk -F "$tab" '$1 == "MOSKA.pid" { print $4 }')
[ "$attributes" = 8 ] || fail "MOSKA.pid's component attributes are '$attributes', not 8"
[ "$(table Component | awk -F "$tab" '$4 >= 256' | wc -l)" -eq 0 ] || fail "a 64-bit component"

# Versioned files, as their version resources say: the newer of two copies wins.
for file in MOSKA.pid moska_host.exe; do
  table File | grep -q "^$file$tab.*$tab$version.0${tab}1033$tab" || fail "$file is not versioned $version.0: $(table File)"
done

key='SOFTWARE\Vantrel Tech\Component Installed'
clsid='{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}'
expected=$(LC_ALL=C sort <<END
2$tab$key\\$clsid\\$tab${tab}MOSKA Product Identification Plugin${tab}MOSKA.pid
2$tab$key\\$clsid\\${tab}File$tab[#MOSKA.pid]${tab}MOSKA.pid
2$tab$key\\Category\\CATEGORY_ProductIdentification\\$clsid\\$tab${tab}MOSKA Product Identification Plugin${tab}MOSKA.pid
2$tab$key\\$clsid$tab-$tab${tab}MOSKA.pid
2$tab$key\\Category\\CATEGORY_ProductIdentification\\$clsid$tab-$tab${tab}MOSKA.pid
END
)
have=$(table Registry | cut -f 2- | LC_ALL=C sort)
[ "$have" = "$expected" ] || fail "the Registry table holds:
$have"

[ "$(table Upgrade | grep -c "^{5B2D7C41-8E3A-4F60-B9D2-7A1C3E4F5061}$tab")" -eq 2 ] || fail "the upgrade rows: $(table Upgrade)"
table CustomAction | grep -q "^MOSKA.RefuseDowngrade${tab}19$tab" || fail "no refusal of a downgrade"
table AppSearch | grep -qxF "MOSKA_REGISTERED_FILE${tab}MOSKA.RegisteredFile" || fail "no search of the registered file: $(table AppSearch)"
table RegLocator | grep -qxF "MOSKA.RegisteredFile${tab}2$tab$key\\$clsid${tab}File${tab}2" || fail "the search looks at: $(table RegLocator)"
table CustomAction | grep -qxF "MOSKA.SayOwnFile${tab}51${tab}MOSKA_OWN_FILE$tab[#MOSKA.pid]$tab" || fail "the installed file's path is not compared"
table CustomAction | grep -q "^MOSKA.SayForeignRegistrationRefused${tab}51${tab}MOSKA_FOREIGN_REGISTRATION_REFUSED${tab}MOSKA.pid is already registered from another file, \[MOSKA_REGISTERED_FILE\]" ||
  fail "the refusal's text: $(table CustomAction)"
table CustomAction | grep -qxF "MOSKA.RefuseForeignRegistration${tab}19$tab$tab[MOSKA_FOREIGN_REGISTRATION_REFUSED]$tab" || fail "no refusal of another file's registration"
for sequence in InstallUISequence InstallExecuteSequence; do
  table $sequence | grep -qxF "AppSearch$tab${tab}50" || fail "$sequence does not search"
  for action in MOSKA.SayForeignRegistrationRefused MOSKA.RefuseForeignRegistration; do
    # After the installed file's path is known (CostFinalize, 1000), before anything is written.
    table $sequence | grep -qxF "$action${tab}MOSKA_REGISTERED_FILE AND MOSKA_REGISTERED_FILE ~<> MOSKA_OWN_FILE AND NOT REMOVE~=\"ALL\"$tab$(
      case $action in *Refused) echo 1002 ;; *) echo 1003 ;; esac)" || fail "$sequence: $action is not where it belongs: $(table $sequence)"
  done
done
exit $status
