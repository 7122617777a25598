#!/bin/sh
# regsvr32 registers MOSKA.pid in the maker's component registry of the
# prefix and /u removes it again, leaving no key behind. regsvr32's own
# stderr stays on: Wine reports a crash in the module there.
set -u
module=$1
key='HKLM\SOFTWARE\Vantrel Tech\Component Installed\{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}'
category='HKLM\SOFTWARE\Vantrel Tech\Component Installed\Category\CATEGORY_ProductIdentification\{6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}'
fail() { echo "FAIL: $*"; wine regsvr32 /s /u "$module" >/dev/null 2>&1; exit 1; }

if wine reg query 'HKLM\SOFTWARE\Vantrel Tech' >/dev/null 2>&1; then
  echo "SKIP: the prefix already holds a Vantrel Tech key; not touching it"; exit 0
fi
wine regsvr32 /s "$module" >/dev/null || fail "regsvr32 failed"
wine reg query "$key" /v File 2>/dev/null | grep -qi 'MOSKA.pid' || fail "no File value"
wine reg query "$category" 2>/dev/null | grep -q 'MOSKA Product Identification Plugin' || fail "no category entry"
wine regsvr32 /s /u "$module" >/dev/null || fail "regsvr32 /u failed"
wine reg query 'HKLM\SOFTWARE\Vantrel Tech' >/dev/null 2>&1 && fail "vendor key left behind"
echo "PASS"
