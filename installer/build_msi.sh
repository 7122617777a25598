#!/bin/sh
# Builds an MSI with wixl from a product source and moska.wxs, then writes
# into its tables what moska.wxs says and wixl 0.101 drops without a word
# (the WiX toolset itself honours all three), and reads the tables back:
#   - SharedDllRefCount on MOSKA.pid's component: Component.Attributes bit 8;
#   - ForceDeleteOnUninstall on the two registration keys: a Registry row
#     named "-" without a value for each, which removes the key's tree;
#   - the refusal of another file's registration: the search, the custom
#     actions and their place in both sequences, which wixl refuses in a
#     fragment, so that its copy of moska.wxs goes without them;
# and one thing for Wine: MajorUpgrade refuses a downgrade through a launch
# condition, whose text Wine's msiexec shows only in a dialog, never in the
# log of a silent install (nor that of an error action). As soon as the
# newer version is found, the text goes into the property
# MOSKA_DOWNGRADE_REFUSED, which the log lists, and an error action with
# the same text ends the install.
# Usage: build_msi.sh OUT.msi VERSION PRODUCT-CODE MOSKA.pid moska_host.exe FILE-VERSION SOURCE.wxs...
#        [-D NAME=VALUE]...
# FILE-VERSION is the binaries' version resource's (a.b.c.d, language 1033).
# (a VALUE that is an absolute path is handed to wixl relative to /)
set -eu
out=$1 version=$2 product_code=$3 pid=$4 host=$5 file_version=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)

clsid='{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}'
root='SOFTWARE\Vantrel Tech\Component Installed'
component_key="$root\\$clsid"
category_key="$root\\Category\\CATEGORY_ProductIdentification\\$clsid"

tab=$(printf '\t')
rm -f "$out"
# wixl takes a file's Source only as a path relative to the folder it runs
# in: it runs in /, with every path given absolute and the variables' paths
# relative to /.
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }
out=$(absolute "$out")
pid=$(absolute "$pid") host=$(absolute "$host")
for argument in "$@"; do
  case $argument in
  *=/*) argument=${argument%%=/*}=${argument#*=/} ;;
  *.wxs) argument=$(absolute "$argument") ;;
  esac
  set -- "$@" "$argument"
  shift
done
set -- "$@" -D MoskaPid="${pid#/}" -D MoskaHost="${host#/}"
# wixl's copy of the fragment, without what it refuses; the text and the
# condition of the refusal are read from the fragment itself.
fragment=$(mktemp)
trap 'rm -f "$fragment"' EXIT
sed '/<Property Id="MOSKA_REGISTERED_FILE">/,/<!-- end of what wixl does not take -->/d' "$here/moska.wxs" >"$fragment"
foreign_refused=$(grep -A 1 'Id="MOSKA.SayForeignRegistrationRefused"' "$here/moska.wxs" | sed -n 's/.*Value="\([^"]*\)".*/\1/p')
foreign_condition=$(sed -n 's/.*<Custom Action="MOSKA.RefuseForeignRegistration"[^>]*>\(.*\)<\/Custom>.*/\1/p' "$here/moska.wxs" |
  head -n 1 | sed 's/&lt;/</g; s/&gt;/>/g')
[ -n "$foreign_refused" ] && [ -n "$foreign_condition" ] || { echo "build_msi.sh: moska.wxs has no refusal of another file's registration" >&2; exit 1; }
cd /
# wixl's warnings name exactly the attributes mended below; anything else
# it says is shown.
log=$(wixl -a x86 -D MoskaVersion="$version" -D MoskaProductCode="$product_code" -o "$out" "$fragment" "$@" 2>&1) || { printf '%s\n' "$log" >&2; exit 1; }
printf '%s\n' "$log" | grep -v -e '^$' -e "no property named 'SharedDllRefCount'" \
  -e "no property named 'ForceDeleteOnUninstall'" -e "'WixlWixComponent' has no property named 'KeyPath'" >&2 || true

msibuild "$out" -q "UPDATE \`Component\` SET \`Attributes\` = 8 WHERE \`Component\` = 'MOSKA.pid'"
for file in MOSKA.pid moska_host.exe; do
  msibuild "$out" -q "UPDATE \`File\` SET \`Version\` = '$file_version', \`Language\` = '1033' WHERE \`File\` = '$file'"
done
for pair in "MOSKA.ComponentKeyTree|$component_key" "MOSKA.CategoryEntryKeyTree|$category_key"; do
  msibuild "$out" -q "INSERT INTO \`Registry\` (\`Registry\`, \`Root\`, \`Key\`, \`Name\`, \`Component_\`) VALUES ('${pair%%|*}', 2, '${pair#*|}', '-', 'MOSKA.pid')"
done

# moska.wxs's Value and Error texts hold no quote, so they go into SQL as they are.
msibuild "$out" -q "INSERT INTO \`AppSearch\` (\`Property\`, \`Signature_\`) VALUES ('MOSKA_REGISTERED_FILE', 'MOSKA.RegisteredFile')"
# Type 2: the value as it is stored; 32-bit view, as the Registry rows.
msibuild "$out" -q "INSERT INTO \`RegLocator\` (\`Signature_\`, \`Root\`, \`Key\`, \`Name\`, \`Type\`) VALUES ('MOSKA.RegisteredFile', 2, '$component_key', 'File', 2)"
msibuild "$out" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('MOSKA.SayOwnFile', 51, 'MOSKA_OWN_FILE', '[#MOSKA.pid]')"
msibuild "$out" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('MOSKA.SayForeignRegistrationRefused', 51, 'MOSKA_FOREIGN_REGISTRATION_REFUSED', '$foreign_refused')"
msibuild "$out" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Target\`) VALUES ('MOSKA.RefuseForeignRegistration', 19, '[MOSKA_FOREIGN_REGISTRATION_REFUSED]')"
for sequence in InstallUISequence InstallExecuteSequence; do
  msiinfo export "$out" "$sequence" | grep -q "^AppSearch$tab" ||
    msibuild "$out" -q "INSERT INTO \`$sequence\` (\`Action\`, \`Sequence\`) VALUES ('AppSearch', 50)"
  msibuild "$out" -q "INSERT INTO \`$sequence\` (\`Action\`, \`Sequence\`) VALUES ('MOSKA.SayOwnFile', 1001)"
  msibuild "$out" -q "INSERT INTO \`$sequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('MOSKA.SayForeignRegistrationRefused', '$foreign_condition', 1002)"
  msibuild "$out" -q "INSERT INTO \`$sequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('MOSKA.RefuseForeignRegistration', '$foreign_condition', 1003)"
done

refusal=$(msiinfo export "$out" LaunchCondition | sed -n 's/^NOT WIX_DOWNGRADE_DETECTED\t//p')
if [ -n "$refusal" ]; then
  msibuild "$out" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Source\`, \`Target\`) VALUES ('MOSKA.SayDowngradeRefused', 51, 'MOSKA_DOWNGRADE_REFUSED', '$refusal')"
  msibuild "$out" -q "INSERT INTO \`CustomAction\` (\`Action\`, \`Type\`, \`Target\`) VALUES ('MOSKA.RefuseDowngrade', 19, '$refusal')"
  for sequence in InstallUISequence InstallExecuteSequence; do
    msibuild "$out" -q "INSERT INTO \`$sequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('MOSKA.SayDowngradeRefused', 'WIX_DOWNGRADE_DETECTED', 26)"
    msibuild "$out" -q "INSERT INTO \`$sequence\` (\`Action\`, \`Condition\`, \`Sequence\`) VALUES ('MOSKA.RefuseDowngrade', 'WIX_DOWNGRADE_DETECTED', 27)"
  done
fi

# Read back: what the package holds, not what the commands above meant.
fail() { echo "build_msi.sh: $out: $*" >&2; rm -f "$out"; exit 1; }
for file in MOSKA.pid moska_host.exe; do
  if msiinfo export "$out" File | grep -q "^$file$tab"; then
    msiinfo export "$out" File | grep -q "^$file$tab.*$tab$file_version${tab}1033$tab" ||
      fail "$file does not carry version $file_version"
  fi
done
msiinfo export "$out" Component | grep -q "^MOSKA.pid$tab.*${tab}8$tab$tab" ||
  fail "MOSKA.pid's component is not marked for shared reference counting"
[ "$(msiinfo export "$out" Registry | grep -c "$tab-$tab${tab}MOSKA.pid")" -eq 2 ] ||
  fail "the registration keys are not removed with their trees"
[ "$(msiinfo export "$out" InstallExecuteSequence | grep -c -e '^AppSearch' -e '^MOSKA\.SayOwnFile' -e '^MOSKA\..*ForeignRegistration')" -eq 4 ] ||
  fail "the refusal of another file's registration is not sequenced"
