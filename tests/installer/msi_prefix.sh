# Sourced by the installer tests: a Wine prefix of the test's own, made
# afresh, with msiexec, registry and file-tree dumps, and the comparison of
# two dumps. Expects $scratch (the test's own folder) to be set.

export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="

status=0
fail() { echo "FAIL: $*"; status=1; }

# C:\Program Files\Common Files\Vantrel Tech\MOSKA in the prefix, as Linux and Windows name it.
moska_dir="$WINEPREFIX/drive_c/Program Files/Common Files/Vantrel Tech/MOSKA"
moska_dir_windows='C:\Program Files\Common Files\Vantrel Tech\MOSKA'

prefix_up() {
  rm -rf "$scratch"
  mkdir -p "$scratch"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  # Up between the test's programs, and gone soon after the last of them
  # even if the test is stopped before it takes the prefix down.
  wineserver -p30 </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
prefix_down() {
  wineserver -k 2>/dev/null || true
}

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# msiexec OPTION MSI LOG [PROPERTY=VALUE...]: its exit status is returned.
msiexec() {
  option=$1 package=$2 log=$3
  shift 3
  wine msiexec "$option" "$(windows_path "$package")" /qn /l*v "$(windows_path "$log")" "$@" </dev/null >/dev/null 2>&1
}

# dump NAME: both registry hives and the file tree of drive C, directories by
# name, files by name and size. Not the logs the doubles of the device
# manager and the media service manager write when a host uses them.
dump() {
  for hive in HKLM HKCU; do
    wine reg export $hive "$(windows_path "$scratch/$1.$hive.reg")" /y >/dev/null 2>&1 ||
      { fail "reg export $hive"; return; }
    iconv -f UTF-16 -t UTF-8 "$scratch/$1.$hive.reg" | tr -d '\r' >"$scratch/$1.$hive.txt"
  done
  (cd "$WINEPREFIX/drive_c" && find . \( -path './users/*/Temp/*' -o -path ./windows/system32/mswmdm.log \
    -o -path ./windows/system32/VLPmsMan.log \) -prune -o -printf '%y %s %p\n' |
    sed 's/^d [0-9]* /d /' | LC_ALL=C sort) >"$scratch/$1.files.txt"
}

# What the Windows Installer service keeps of its own and Wine makes only on
# its first use, which a Windows machine has from the start: keys of its
# bookkeeping and the shared-file counts, left empty; the folder of its
# cached packages, left empty; Wine's display driver key, made by the first
# program that loads the display driver.
installer_own() {
  grep -v -e '^> $' \
    -e '^> \[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer[]\\]' \
    -e '^> \[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer[]\\]' \
    -e '^> \[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\]$' \
    -e '^> d ./windows/Installer$' |
    grep '^[<>]' || true
}

# same BEFORE AFTER: the machine as it was, apart from installer_own; each
# difference is printed.
same() {
  for part in HKLM.txt HKCU.txt files.txt; do
    left=$(diff "$scratch/$1.$part" "$scratch/$2.$part" | installer_own)
    [ -z "$left" ] || fail "$part differs between '$1' and '$2':
$left"
  done
}

# registration NAME: the component registry's tree alone, as exported.
registration() {
  wine reg export 'HKLM\SOFTWARE\Vantrel Tech\Component Installed' "$(windows_path "$scratch/$1.reg")" /y >/dev/null 2>&1 ||
    { : >"$scratch/$1.txt"; return; }
  iconv -f UTF-16 -t UTF-8 "$scratch/$1.reg" | tr -d '\r' >"$scratch/$1.txt"
}
