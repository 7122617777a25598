#!/bin/sh
# A copy of a binary as an older build would be: its fixed file and product
# version (VS_FIXEDFILEINFO, which Windows Installer compares) set to
# MAJOR.MINOR.PATCH.BUILD, and bytes after the image, which the loader
# ignores, so that the two files differ whatever the versions.
# Usage: older_build.sh SOURCE COPY MAJOR.MINOR.PATCH.BUILD
set -eu
source=$1 copy=$2 version=$3
cp "$source" "$copy"
# The structure starts with its signature 0xFEEF04BD, then its own version;
# the file version's two words follow, then the product version's.
offset=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$copy" | head -n 1 | cut -d: -f1)
[ -n "$offset" ] || { echo "older_build.sh: $source has no version resource" >&2; exit 1; }
IFS=. read -r major minor patch build <<END
$version
END
word() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $(($1 >> 8 & 255)))"; }
versions() { word "$minor"; word "$major"; word "$build"; word "$patch"; word "$minor"; word "$major"; word "$build"; word "$patch"; }
versions | dd of="$copy" bs=1 seek=$((offset + 8)) conv=notrunc status=none
printf 'an older build' >>"$copy"
