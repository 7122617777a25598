#!/bin/sh
# Builds vendor_host.exe in the Windows SDK compiler's ABI with clang and
# lld-link, against this package's headers and lib/MOSKA.lib, and copies
# MOSKA.pid beside it. sdk_standin/ declares the few Windows types and
# functions the host uses: mingw-w64's windows.h does not compile for this
# target.
# Usage: sh build.sh [OUTPUT-FOLDER]   (default: build)
# CLANG, LLD_LINK and KERNEL32_LIB name the tools and kernel32's import
# library if they are elsewhere.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
package=$(cd "$here/../.." && pwd)
out=${1:-build}
clang=${CLANG:-clang-14}
lld_link=${LLD_LINK:-lld-link}
kernel32=${KERNEL32_LIB:-/usr/i686-w64-mingw32/lib/libkernel32.a}
mkdir -p "$out"
flags="--target=i686-pc-windows-msvc -ffreestanding -fno-exceptions -fno-rtti -fno-stack-protector -O2
  -Wall -Wextra -Werror -I$package/include -I$here/sdk_standin -I$here -DVL_GLOBAL_MEM_OBJ_USE_DLL"
objects=
for source in host_main.cpp host_c_side.c host_output.c; do
  case $source in *.c) std=-std=c11 ;; *) std=-std=c++17 ;; esac
  "$clang" $flags $std -c "$here/$source" -o "$out/$source.obj"
  objects="$objects $out/$source.obj"
done
# mingw's import libraries need /safeseh:no.
"$lld_link" /nologo /entry:entry /subsystem:console /nodefaultlib /safeseh:no /out:"$out/vendor_host.exe" \
  $objects "$package/lib/MOSKA.lib" "$kernel32"
cp "$package/bin/MOSKA.pid" "$out/"
